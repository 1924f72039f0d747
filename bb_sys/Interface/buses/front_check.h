// What every bus front does first: no session, or an INVALID one, is refused before anything is sent.
#pragma once

#include <vector>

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

// Aims a list of a record at `list`'s storage: sent from it, or a reply decoded into it. An empty
// list still points at storage: a null one would let a reply allocate its own.
template <typename Field, typename Element>
void aimAt(Field*& field, u_int& length, std::vector<Element>& list)
{
    list.reserve(1);
    length = static_cast<u_int>(list.size());
    field = reinterpret_cast<Field*>(list.data());
}

}  // namespace Beaglebone
