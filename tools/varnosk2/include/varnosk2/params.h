// The traffic test's parameter records, filled from defaults, the configuration file and the
// command line, in that order of increasing priority.
#pragma once

#include <csignal>
#include <cstdint>

enum SpeedCode : uint32_t {
    Speed10M = 1, Speed100M = 32, Speed1G = 256, Speed2G5 = 512, Speed5G = 1024, Speed10G = 2048,
};

// Code 4 (PHY internal loopback) is never parsed: the link control asks for it on behalf of the two
// MAC loopbacks.
enum LoopbackCode : uint32_t {
    LoopbackNone = 0, LoopbackMacDma = 1, LoopbackMacPkt = 2, LoopbackPhyInternal = 4, LoopbackRj45 = 5,
};

struct LinkParameters {
    uint32_t linkTimeout = 0;   // seconds; 0 = the link control's own budget
    uint32_t kickstart = 0;
    uint32_t speed = Speed10G;
    uint32_t loopback = LoopbackRj45;
    const char* speedText = "10G";
    const char* loopbackText = "RJ45";
};

struct PacketParameters {
    uint32_t minSize = 1024;
    uint32_t maxSize = 1024;
    uint32_t integrityCheck = 1;
    uint32_t seed = 0;                     // the main flow sets the time of day
    const char* txPacketDumpPath = nullptr;
    const char* debugDumpPath = nullptr;
};

struct TrafficParameters {
    uint32_t trafficTime = 1;              // seconds
    uint32_t restTimeout = 0;              // seconds; 0 = by speed
    uint32_t interactive = 0;
    uint32_t txOnly = 0;
    uint32_t rxOnly = 0;
    double minThroughput = 0.0;            // Gbps; 0 = by speed
};

// One Tx buffer as the ring holds it.
struct TxSlot {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
};

struct DeviceHandle;

// Transmit ring 0 as the host drives it. slots holds each descriptor's buffer (virtual) and packet
// length in ring order (count of them), bufferBus their bus addresses.
struct TxRingContext {
    uint32_t size = 8184;                  // descriptors
    uint32_t maxPacketNumber = 0;          // 0 = unlimited
    const TxSlot* slots = nullptr;
    uint32_t count = 0;
    DeviceHandle* handle = nullptr;
    uint8_t* descriptors = nullptr;
    uint64_t descriptorsBus = 0;
    uint64_t* bufferBus = nullptr;
    uint32_t head = 0;                     // last read from the hardware
    uint32_t previousHead = 0;
    uint64_t completed = 0;                // the "Sent" count
    uint64_t totalPolls = 0;
    uint64_t slotPolls = 0;
    uint64_t slotPackets = 0;
};

// Receive ring 0 as the host drives it; every buffer is bufferSize bytes (what the device is told).
struct RxRingContext {
    uint32_t size = 8184;
    DeviceHandle* handle = nullptr;
    uint8_t* descriptors = nullptr;
    uint64_t descriptorsBus = 0;
    uint8_t** buffers = nullptr;
    uint64_t* bufferBus = nullptr;
    uint32_t bufferSize = 0;
    uint32_t tail = 0;                     // last written
    uint32_t next = 0;                     // the next descriptor to check
    uint32_t afterLast = 0;                // the index after the last processed descriptor
    uint64_t received = 0;
    uint64_t corrupted = 0;
    uint32_t perPoll = 0;                  // per-poll accounting on
    uint64_t totalPolls = 0;
    uint64_t slotPolls = 0;
    uint64_t slotPackets = 0;
};

constexpr uint32_t RingSizeMin = 8;
constexpr uint32_t RingSizeMax = 8184;
constexpr uint32_t RingSizeStep = 8;

// The line of asterisks around every block heading of the output.
constexpr const char* StarsLine = "*************************************************";

// Set at start; the SIGINT handler clears it and does nothing else.
extern volatile std::sig_atomic_t runningFlag;

// "ON" 1, "OFF" 0, exactly; StatusBadArgument otherwise. Prints nothing.
int parseOnOff(const char* text, uint32_t* out);
// parseOnOff, and on failure "Error: Failed to parse <what> - '<text>'\n".
int parseOnOffOption(const char* text, const char* what, uint32_t* out);
// The texts of SpeedCode / LoopbackCode, exactly; on success the code and the table's text. Else
// "Error: invalid speed %s\n" / "Error: invalid loopback %s\n" and StatusBadArgument.
int parseSpeed(const char* text, uint32_t* code, const char** stored);
int parseLoopback(const char* text, uint32_t* code, const char** stored);
// A minimum throughput in Gbps (strtod): the whole text, a finite number; else "Error: Failed to parse
// acceptable throughput - %s\n" and StatusBadArgument.
int parseThroughput(const char* text, double* out);
