// The PCIe snapshots: the core's 16 GT/s equalization flags and the link partner's equalization
// values per lane and rate, and the transmit and receiver values of the four SerDes lanes.
#include <cstdint>

#include "kv/regmap.h"
#include "kv/stats.h"
#include "kv/util.h"

namespace {

using LaneRead = uint32_t (*)(DeviceHandle*, uint32_t);

constexpr uint32_t SerdesSettleUs = 1000;

// 0x162D4 shows the lane and generation selected in 0x162BC; each field is read anew.
PcieEqLane eqLane(DeviceHandle* handle, uint32_t lane, uint32_t generation)
{
    pcieCoreEqLaneSelectSet(handle, lane);
    pcieCoreEqGenSelectSet(handle, generation);
    PcieEqLane values = {};
    values.preCursor = pcieCoreEqRemotePreCursorGet(handle) & 0x3F;
    values.cursor = pcieCoreEqRemoteCursorGet(handle) & 0x3F;
    values.postCursor = pcieCoreEqRemotePostCursorGet(handle) & 0x3F;
    values.lf = pcieCoreEqRemoteLfGet(handle) & 0x3F;
    values.fs = pcieCoreEqRemoteFsGet(handle) & 0x3F;
    return values;
}

// The receiver's registers in field order: att, vga, ctle, then DFE taps 1 to 5.
struct RxSources {
    LaneRead att;
    LaneRead vga;
    LaneRead ctle;
    LaneRead dfeTap[5];
};

constexpr RxSources RxValueSources = {
    pcieSerdesReg50054Bits7_5Get,
    pcieSerdesReg50058Bits8_6Get,
    pcieSerdesReg5005CBits9_5Get,
    {pcieSerdesReg50060Bits12_5Get, pcieSerdesReg50064Bits11_5Get, pcieSerdesReg50068Bits11_5Get,
     pcieSerdesReg5006CBits11_5Get, pcieSerdesReg50070Bits11_5Get},
};

constexpr RxSources RxAdaptedSources = {
    pcieSerdesRxAdaptedAttGet,
    pcieSerdesRxAdaptedVgaGet,
    pcieSerdesRxAdaptedCtleGet,
    {pcieSerdesRxAdaptedDfeTap1Get, pcieSerdesRxAdaptedDfeTap2Get, pcieSerdesRxAdaptedDfeTap3Get,
     pcieSerdesRxAdaptedDfeTap4Get, pcieSerdesRxAdaptedDfeTap5Get},
};

// Tap 1 is 8-bit two's complement; taps 2 to 5 are 7-bit values offset by 64.
int32_t dfeTap1(uint32_t field)
{
    const int32_t value = static_cast<int32_t>(field & 0xFF);
    return (value & 0x80) != 0 ? value - 256 : value;
}

int32_t dfeTapOffset(uint32_t field)
{
    return static_cast<int32_t>(field & 0x7F) - 64;
}

SerdesRxValues rxValues(DeviceHandle* handle, uint32_t lane, const RxSources& sources)
{
    SerdesRxValues values = {};
    values.att = sources.att(handle, lane);
    values.vga = sources.vga(handle, lane);
    values.ctle = sources.ctle(handle, lane);
    values.dfeTap1 = dfeTap1(sources.dfeTap[0](handle, lane));
    values.dfeTap2 = dfeTapOffset(sources.dfeTap[1](handle, lane));
    values.dfeTap3 = dfeTapOffset(sources.dfeTap[2](handle, lane));
    values.dfeTap4 = dfeTapOffset(sources.dfeTap[3](handle, lane));
    values.dfeTap5 = dfeTapOffset(sources.dfeTap[4](handle, lane));
    return values;
}

}  // namespace

void statGatherPcieEq(DeviceHandle* handle, PcieEqStatus* status)
{
    status->eq16GtComplete = pcieCoreEqualization16GtCompleteGet(handle) & 1;
    status->eq16GtPhase1Successful = pcieCoreEqualization16GtPhase1SuccessfulGet(handle) & 1;
    status->eq16GtPhase2Successful = pcieCoreEqualization16GtPhase2SuccessfulGet(handle) & 1;
    status->eq16GtPhase3Successful = pcieCoreEqualization16GtPhase3SuccessfulGet(handle) & 1;
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        status->gen3Lanes[lane] = eqLane(handle, lane, 0);
    }
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        status->gen4Lanes[lane] = eqLane(handle, lane, 1);
    }
}

void statSerdesSnapshot(DeviceHandle* handle)
{
    // The lane registers answer only with the access bit set, and only a millisecond later.
    pciSerdesAccessEnableSet(handle, 1);
    sleepUs(SerdesSettleUs);
}

void statGatherSerdes(DeviceHandle* handle, SerdesStatus* status)
{
    statSerdesSnapshot(handle);
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        status->txEq[lane].eqMain = pcieSerdesTxEqMainGet(handle, lane);
        status->txEq[lane].eqPre = pcieSerdesTxEqPreGet(handle, lane);
        status->txEq[lane].eqPost = pcieSerdesTxEqPostGet(handle, lane);
    }
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        status->rxValues[lane] = rxValues(handle, lane, RxValueSources);
    }
    for (uint32_t lane = 0; lane < PcieLanes; ++lane) {
        status->rxAdapted[lane] = rxValues(handle, lane, RxAdaptedSources);
    }
}

void serdesLaneBit14Set(DeviceHandle* handle, uint32_t value, uint32_t lane)
{
    // The lane setters take the lane before the value.
    pcieSerdesReg4C100Bits14_14Set(handle, lane, value);
}
