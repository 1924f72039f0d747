// The board's ADC, which samples and records on the board: the front (checks the session and
// forwards) and its remote side, over the extended "adc" client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phy_session.h"

namespace Beaglebone::ADC {

using Bytes = std::vector<uint8_t>;

// The bytes a reply of maxADC or getEvents may carry.
constexpr size_t MaxListBytes = 256;

namespace RPC {
void initialize(PhySession& s);
void start(PhySession& s);
void stop(PhySession& s);
void setChannelMask(PhySession& s, uint32_t mask);
void setDumpFile(PhySession& s, const std::string& name);
void setEventName(PhySession& s, const std::string& name);
Bytes getData(PhySession& s, int32_t count);
Bytes maxADC(PhySession& s);
Bytes getEvents(PhySession& s);
}  // namespace RPC

class ADC {
public:
    ADC() = default;
    virtual ~ADC() = default;

    static void initialize(SessionWrapper w);
    static void start(SessionWrapper w);
    static void stop(SessionWrapper w);
    static void setChannelMask(SessionWrapper w, uint32_t mask);
    static void setDumpFile(SessionWrapper w, const std::string& name);
    static void setEventName(SessionWrapper w, const std::string& name);
    // At most `count` bytes, as many as the reply carries; a negative count is refused before sending.
    static Bytes getData(SessionWrapper w, int32_t count);
    static Bytes maxADC(SessionWrapper w);
    static Bytes getEvents(SessionWrapper w);
};

}  // namespace Beaglebone::ADC
