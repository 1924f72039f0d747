// The board's GPIO pins: the front (checks the session and forwards) and its remote side. A pin is
// named by an 8-bit index; values, defaults and output-enable states are one byte per pin, in the
// order of the pin list.
#pragma once

#include <cstdint>
#include <vector>

#include "phy_session.h"

namespace Beaglebone::GPIO {

using Bytes = std::vector<uint8_t>;

namespace RPC {
void set(PhySession& s, const Bytes& pins, const Bytes& values);
Bytes read(PhySession& s, const Bytes& pins);
void setDefault(PhySession& s, const Bytes& pins);
void reset(PhySession& s);
void enableOutput(PhySession& s, const Bytes& pins, const Bytes& enables);
Bytes readOutputEnable(PhySession& s, const Bytes& pins);
Bytes bitBang(PhySession& s, const Bytes& first, const Bytes& second, const Bytes& third);
}  // namespace RPC

class GPIO {
public:
    GPIO() = default;
    virtual ~GPIO() = default;

    static void set(SessionWrapper w, const Bytes& pins, const Bytes& values);
    // One value per pin, whatever the reply carried (a missing value stays 0).
    static Bytes read(SessionWrapper w, const Bytes& pins);
    static void setDefault(SessionWrapper w, const Bytes& pins);
    static void reset(SessionWrapper w);
    // Sends one enable state per pin; fewer states than pins is refused before sending.
    void enableOutput(SessionWrapper w, const Bytes& pins, const Bytes& enables);
    // As many states as the reply carries.
    Bytes readOutputEnable(SessionWrapper w, const Bytes& pins);
    // The three lists must be of one length; the reply's bytes, as many as it carries.
    static Bytes bitBang(SessionWrapper w, const Bytes& first, const Bytes& second, const Bytes& third);
};

}  // namespace Beaglebone::GPIO
