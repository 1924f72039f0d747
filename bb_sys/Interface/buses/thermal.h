// The board's thermal controller, which holds a temperature: the front (checks the session and
// forwards) and its remote side, over the extended "thermal" client.
#pragma once

#include <cstdint>

#include "phy_session.h"

namespace Beaglebone::Thermal {

namespace RPC {
void connect(PhySession& s);
void disconnect(PhySession& s);
void stopControl(PhySession& s);
int32_t getState(PhySession& s);
void startControl(PhySession& s, uint32_t channel);
float getTemperature(PhySession& s, uint32_t channel);
float getSettledTemperature(PhySession& s, uint32_t channel);
void setTemperature(PhySession& s, uint32_t channel, float temperature, uint8_t flags);
void setDefaultTemperature(PhySession& s, uint32_t channel, float temperature, uint8_t flags);
}  // namespace RPC

class Thermal {
public:
    using Command = void (*)(PhySession&);

    Thermal() = default;
    virtual ~Thermal() = default;

    static void connect(SessionWrapper w);
    static void disconnect(SessionWrapper w);
    static void stopControl(SessionWrapper w);
    static int32_t getState(SessionWrapper w);
    static void startControl(SessionWrapper w, uint32_t channel);
    static float getTemperature(SessionWrapper w, uint32_t channel);
    static float getSettledTemperature(SessionWrapper w, uint32_t channel);
    static void setTemperature(SessionWrapper w, uint32_t channel, float temperature, uint8_t flags);
    static void setDefaultTemperature(SessionWrapper w, uint32_t channel, float temperature, uint8_t flags);

    // The argument-less commands: checks the session and calls `remote`; `unused` is never called.
    static void selectCommonCall(SessionWrapper w, Command remote, Command unused);
};

}  // namespace Beaglebone::Thermal
