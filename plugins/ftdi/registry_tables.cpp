// The registry's tables: the adapters, and per adapter and PHY the last flush's values and the count of
// queued operations.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "registry_state.h"
#include "tessel_control.h"

namespace registry {

namespace {

// The tables exist from load, so a call made before initialise finds empty ones.
std::vector<std::vector<uint32_t>> phyReadValues(FTDI::MaxAdapters * FTDI::MaxPhys);
std::vector<uint32_t> phyQueuedOps(FTDI::MaxAdapters * FTDI::MaxPhys);

size_t slot(uint32_t adapter, uint32_t phy)
{
    if (adapter >= FTDI::MaxAdapters || phy >= FTDI::MaxPhys) {
        throw std::runtime_error("Adapter number or PHY_ID out of range: " + std::to_string(adapter) + ", " +
                                 std::to_string(phy));
    }
    return size_t{adapter} * FTDI::MaxPhys + phy;
}

}  // namespace

std::vector<std::unique_ptr<FTDI::Device>>& adapterList()
{
    static std::vector<std::unique_ptr<FTDI::Device>> list;
    return list;
}

void resetTables()
{
    for (auto& values : phyReadValues) {
        values.clear();
    }
    std::fill(phyQueuedOps.begin(), phyQueuedOps.end(), 0u);
}

void clearReadValues(uint32_t adapter)
{
    for (uint32_t phy = 0; phy < FTDI::MaxPhys; ++phy) {
        readValues(adapter, phy).clear();
    }
}

std::vector<uint32_t>& readValues(uint32_t adapter, uint32_t phy)
{
    return phyReadValues[slot(adapter, phy)];
}

uint32_t& queuedOps(uint32_t adapter, uint32_t phy)
{
    return phyQueuedOps[slot(adapter, phy)];
}

}  // namespace registry
