// What every bus front does first: no session, or an INVALID one, is refused before anything is sent.
#pragma once

#include "board.h"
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

// The record of a command with one word of argument (0 for those that take none).
inline Simple_Param simpleParam(const PhySession& s, uint32_t value = 0)
{
    Simple_Param arg{};
    arg.value = value;
    arg.session = s.sessionWord();
    return arg;
}

}  // namespace Beaglebone
