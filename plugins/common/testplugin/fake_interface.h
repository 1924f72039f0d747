// A fake interface object for testing the plug-in interface layer without an adapter board.
//
// It keeps, per adapter and PHY, a clause-45 register file with the PHY-side units the layer's routes
// talk to (the PIF mailbox with a scripted status, the SERDES control bridge, the GFE SMI and its
// indirect banks, the PHY memory window with a busy countdown, the paged register file of MMD 0x1C
// behind MMD 4, clause-22 registers 13 and 14 for clause 45 over clause 22), a 32-bit register map,
// per-PHY queues, board registers, I2C devices and GPIO pins. Every method call is appended to an
// ordered log (except defaultAdapter, which the layer asks all the time), and a chosen call can be made
// to throw a standard exception, a device error or something that is no std::exception.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hw_interface.h"

enum class FakeFault {
    Standard,     // std::runtime_error with the given text
    Device,       // FakeDeviceError: "Device Communication problem: " and the text
    NonStandard,  // a FakeOddThrow, which is no std::exception
};

// The fake board's communication failure; a standard exception, as the real back ends throw.
struct FakeDeviceError : std::runtime_error {
    explicit FakeDeviceError(const std::string& text) : std::runtime_error("Device Communication problem: " + text) {}
};

// An adapter number or name the fake does not have, or an adapter that is not open.
struct FakeNoDevice : std::runtime_error {
    explicit FakeNoDevice(const std::string& text) : std::runtime_error("Device not found/in use: " + text) {}
};

// Thrown for FakeFault::NonStandard.
struct FakeOddThrow {
    int code;
};

// The PHY side of one adapter and PHY address.
struct FakePhy {
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> c45;       // (MMD, register) -> value
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> firmware;  // registers the PIF mailbox serves
    std::map<uint32_t, uint16_t> c22;                            // clause-22 registers but 13 and 14
    std::deque<uint16_t> pifStatus;                              // status reads after a command, in turn
    uint16_t pifFinalStatus = 1;                                 // once the script is used up
    uint16_t serdesStatus = 0;                                   // what 1E.A111 reads
    std::map<uint32_t, uint16_t> serdes;                         // bridge address -> register
    uint16_t smi[32] = {};
    uint16_t gfeBank[8][128] = {};
    std::map<uint32_t, uint32_t> memory;  // PHY memory: aligned byte address -> 32-bit word
    int memoryBusyReads = 0;              // reads of 1E.0200 that show busy after each command
    int memoryBusyLeft = 0;
    uint16_t pages[8][256] = {};             // the MMD 0x1C register file, page by page
    std::map<uint32_t, uint16_t> pageTable;  // table-form selector byte -> 12-bit value
    uint16_t c22Control = 0;                 // clause-22 register 13
    uint16_t c22Address[32] = {};            // clause-22 register 14 in address mode, per MMD
};

class FakeInterface final : public HwInterface {
public:
    FakeInterface();

    // ---- Test controls ----
    // Back to a fresh state: `adapters` adapters named "Fake:<n>", all J3 boards, none open, default 0.
    void reset(uint32_t adapters = 8);
    // Makes adapter a a Tessel board (board registers, no I2C or GPIO) or a J3 board.
    void setTessel(uint32_t adapter, bool tessel);
    // Makes the nth call (1 = the next one) of `method` throw, and the `times` - 1 calls after it too.
    void failOn(const std::string& method, int nth, FakeFault kind, const std::string& text = "injected",
                int times = 1);
    FakePhy& phyAt(uint32_t adapter, uint32_t phyAddress);
    uint32_t& reg32At(uint32_t adapter, uint32_t phyAddress, uint32_t address);
    uint32_t& boardAt(uint32_t adapter, uint32_t address);
    std::vector<uint8_t>& i2cDevice(uint32_t adapter, uint32_t i2cAddress);  // its register bytes
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& i2cWrites(uint32_t adapter) const;
    uint8_t gpioAt(uint32_t adapter, uint8_t pin) const;
    bool isOpen(uint32_t adapter) const;
    bool smbusAt(uint32_t adapter) const;
    size_t queued(uint32_t adapter, uint32_t phyAddress) const;

    std::vector<std::string> calls;  // every method call, in order, as "name(arguments)"

    // ---- HwInterface ----
    int initialize() override;
    int numberOfDevices() override;
    char** deviceList() override;
    const char* device(uint32_t adapter) override;
    uint32_t deviceNumber(const char* name) override;
    int open(const char* name) override;
    int openAdapter(uint32_t adapter) override;
    int closeAdapter(uint32_t adapter) override;
    void close() override;
    uint32_t defaultAdapter() override;
    int setDefaultAdapter(uint32_t adapter) override;
    void setDeviceParameters(uint32_t adapter, uint32_t id, uint32_t value) override;
    int getDeviceParameters(uint32_t adapter, uint32_t id) override;

    uint32_t read(uint32_t phy, uint32_t mmd, uint32_t reg) override;
    uint32_t readAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) override;
    void write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    void writeAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    uint32_t read_c22(uint32_t phy, uint32_t reg) override;
    uint32_t readAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg) override;
    void write_c22(uint32_t phy, uint32_t reg, uint32_t value) override;
    void writeAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value) override;

    void blockRead(uint32_t phy, uint32_t mmd, uint32_t reg) override;
    void blockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) override;
    void blockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    void blockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) override;
    void blockReadAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg) override;
    void blockWriteAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value) override;
    void blockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address) override;
    void blockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value) override;
    uint32_t* blockOperationExecuteAdapter(uint32_t adapter, uint32_t phy) override;
    uint32_t* blockOperationExecuteAdapter_c22(uint32_t adapter, uint32_t phy) override;
    int blockReadQueueSize() override;

    uint32_t read32(uint32_t phy, uint32_t address) override;
    uint32_t read32Adapter(uint32_t adapter, uint32_t phy, uint32_t address) override;
    void write32(uint32_t phy, uint32_t address, uint32_t value) override;
    void write32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value) override;
    uint32_t read32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy) override;
    uint32_t read32AdapterCurrentAddress(uint32_t adapter, uint32_t phy) override;
    void write32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy, uint32_t value) override;
    void write32AdapterCurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value) override;

    uint32_t boardRead(uint32_t address) override;
    uint32_t boardReadAdapter(uint32_t adapter, uint32_t address) override;
    void boardWrite(uint32_t address, uint32_t value) override;
    void boardWriteAdapter(uint32_t adapter, uint32_t address, uint32_t value) override;

    void i2cWriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> i2cReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                        uint8_t regAddressLength, uint32_t readLength) override;
    void gpioSetAdapter(uint32_t adapter, uint8_t pin, uint8_t level) override;
    void gpioGetAdapter(uint32_t adapter, uint8_t pin, uint8_t* level) override;

private:
    struct Adapter {
        std::string name;
        bool open = false;
        bool tessel = false;
        bool smbus = false;
        std::map<uint32_t, uint32_t> board;
        std::map<uint32_t, std::vector<uint8_t>> i2c;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> i2cWrites;
        uint8_t gpio[256] = {};
    };
    struct Op {
        enum Kind { C45Read, C45Write, C22Read, C22Write, Read32, Write32 } kind;
        uint32_t mmd;
        uint32_t reg;
        uint32_t value;
    };
    struct Fault {
        std::string method;
        int skip;
        int times;
        FakeFault kind;
        std::string text;
    };
    using PhyKey = std::pair<uint32_t, uint32_t>;

    void enter(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
    Adapter& usable(uint32_t adapter);
    void checkPhy(uint32_t adapter, uint32_t phy, const char* what);
    FakePhy& reach(uint32_t adapter, uint32_t phy, const char* what = "PHY");
    uint32_t phyRead(FakePhy& p, uint32_t mmd, uint32_t reg);
    void phyWrite(FakePhy& p, uint32_t mmd, uint32_t reg, uint32_t value);
    uint32_t c22Read(FakePhy& p, uint32_t reg);
    void c22Write(FakePhy& p, uint32_t reg, uint32_t value);
    void smiWrite(FakePhy& p, uint32_t smiReg, uint16_t value);
    void enqueue(uint32_t adapter, uint32_t phy, Op op, const char* what = "PHY");
    uint32_t* execute(uint32_t adapter, uint32_t phy);

    std::vector<Adapter> adapters_;
    std::vector<char*> nameList_;
    uint32_t default_ = 0;
    std::map<PhyKey, FakePhy> phys_;
    std::map<std::pair<PhyKey, uint32_t>, uint32_t> reg32_;
    std::map<PhyKey, uint32_t> currentAddress_;
    std::map<PhyKey, std::vector<Op>> queues_;
    std::map<PhyKey, std::unique_ptr<uint32_t[]>> results_;
    int lastCount_ = 0;
    std::vector<Fault> faults_;
};

// The test plug-in's interface object (HW_Interface_Object refers to it).
FakeInterface& fakeInterface();
