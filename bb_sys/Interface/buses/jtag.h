// The board's JTAG port: the front (checks the session and the list lengths, forwards) and its remote
// side. A shift is three strings (the data and two TMS strings); its result has the length of the
// first TMS string.
#pragma once

#include <string>
#include <vector>

#include "phy_session.h"

namespace Beaglebone::JTAG {

using Strings = std::vector<std::string>;

namespace RPC {
int maxBytes(PhySession& s);
Strings shiftMulti(PhySession& s, const Strings& first, const Strings& second, const Strings& third);
std::string shift(PhySession& s, const std::string& first, const std::string& second, const std::string& third);
}  // namespace RPC

class JTAG {
public:
    JTAG() = default;
    virtual ~JTAG() = default;

    // The largest shift the board accepts.
    static int maxBytes(SessionWrapper w);
    // One result per shift; the three lists must hold as many strings each (refused before sending).
    static Strings shiftMulti(SessionWrapper w, const Strings& first, const Strings& second, const Strings& third);
    static std::string shift(SessionWrapper w, const std::string& first, const std::string& second,
                             const std::string& third);
};

}  // namespace Beaglebone::JTAG
