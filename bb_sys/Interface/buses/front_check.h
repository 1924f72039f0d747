// What every bus front does first: no session, or an INVALID one, is refused before anything is sent.
#pragma once

#include "exceptions.h"
#include "phy_session.h"

namespace Beaglebone {

inline PhySession& checkedSession(SessionWrapper w)
{
    if (w.session == nullptr || !w.session->isValid()) {
        throw Exceptions::InvalidSession();
    }
    return *w.session;
}

}  // namespace Beaglebone
