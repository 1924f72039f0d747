// The fake interface object: plain storage with the few PHY-side behaviours the layer's routes need,
// checked the way the real back ends check (adapter open, PHY address at most 128).
#include "fake_interface.h"

#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <typeinfo>

namespace {

// checkPhy rejects only PHY addresses above this limit, so 128 itself is accepted.
constexpr uint32_t MaxPhy = 128;
// i2cReadAdapter throws for any readLength above this.
constexpr uint32_t MaxI2cRead = 4096;

}  // namespace

FakeInterface::FakeInterface()
{
    // reset is called with its default adapter count from the header, so a new fake starts with
    // every adapter closed and named.
    reset();
}

// ---- Test controls ----

void FakeInterface::reset(uint32_t adapters)
{
    // Clearing before resizing rebuilds every adapter from scratch, so adapters below the new
    // count do not keep their open flag, board, I2C or GPIO state. Names run "Fake:0", "Fake:1",
    // and so on.
    adapters_.clear();
    adapters_.resize(adapters);
    for (uint32_t i = 0; i < adapters; ++i) {
        adapters_[i].name = "Fake:" + std::to_string(i);
    }
    // Any pointer array handed out by deviceList is dead after this.
    nameList_.clear();
    default_ = 0;
    phys_.clear();
    reg32_.clear();
    currentAddress_.clear();
    queues_.clear();
    results_.clear();
    // lastCount_ and the results are dropped, so blockReadQueueSize reports 0 until the next
    // execute.
    lastCount_ = 0;
    faults_.clear();
    calls.clear();
}

void FakeInterface::setTessel(uint32_t adapter, bool tessel)
{
    // at throws std::out_of_range for an adapter index past the end. The tessel flag switches the
    // board registers on and the I2C traffic off.
    adapters_.at(adapter).tessel = tessel;
}

void FakeInterface::failOn(const std::string& method, int nth, FakeFault kind, const std::string& text, int times)
{
    // nth counts from 1 and is stored as the number of matching calls to let through. Example:
    // failOn("read", 3, kind, text, 2) skips two read calls, then the third and fourth throw. With
    // times at 0 or below, the fault still throws once.
    faults_.push_back(Fault{method, nth - 1, times, kind, text});
}

FakePhy& FakeInterface::phyAt(uint32_t adapter, uint32_t phyAddress)
{
    // operator[] creates a default PHY on first use, and it makes no open or range check, unlike
    // reach.
    return phys_[PhyKey(adapter, phyAddress)];
}

uint32_t& FakeInterface::reg32At(uint32_t adapter, uint32_t phyAddress, uint32_t address)
{
    // This is the same storage read32, write32 and the queued 32-bit operations use; an entry
    // starts at 0.
    return reg32_[{PhyKey(adapter, phyAddress), address}];
}

uint32_t& FakeInterface::boardAt(uint32_t adapter, uint32_t address)
{
    // at checks the adapter index; the board map creates a register on first use.
    return adapters_.at(adapter).board[address];
}

std::vector<uint8_t>& FakeInterface::i2cDevice(uint32_t adapter, uint32_t i2cAddress)
{
    // i2cReadAdapter copies from these bytes, starting at the register address.
    return adapters_.at(adapter).i2c[i2cAddress];
}

const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& FakeInterface::i2cWrites(uint32_t adapter) const
{
    // Filled only by writes to adapters that are not tessel.
    return adapters_.at(adapter).i2cWrites;
}

uint8_t FakeInterface::gpioAt(uint32_t adapter, uint8_t pin) const
{
    // Reads the stored level with no open check, unlike gpioGetAdapter.
    return adapters_.at(adapter).gpio[pin];
}

bool FakeInterface::isOpen(uint32_t adapter) const
{
    // Out-of-range indices give false instead of throwing.
    return adapter < adapters_.size() && adapters_[adapter].open;
}

bool FakeInterface::smbusAt(uint32_t adapter) const
{
    // setDeviceParameters sets this flag.
    return adapters_.at(adapter).smbus;
}

size_t FakeInterface::queued(uint32_t adapter, uint32_t phyAddress) const
{
    // find, not operator[], so asking about a PHY creates no queue for it.
    auto it = queues_.find(PhyKey(adapter, phyAddress));
    return it == queues_.end() ? 0 : it->second.size();
}

// ---- Helpers ----

void FakeInterface::enter(const char* method, const char* format, ...)
{
    // vsnprintf truncates argument text longer than this buffer.
    char args[160];
    va_list list;
    va_start(list, format);
    std::vsnprintf(args, sizeof args, format, list);
    va_end(list);
    // Each entry looks like "read(3,1E,C47F)". Every public call records itself before any check,
    // so even calls that throw appear here.
    calls.push_back(std::string(method) + "(" + args + ")");

    // Every fault for this method is checked in order. A fault still skipping counts down and lets
    // the loop go on, so several faults on one method all count each call.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->method != method) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // The fault is copied first, because erasing invalidates the iterator.
        const Fault fault = *it;
        if (--it->times <= 0) {
            faults_.erase(it);
        }
        // Each kind throws, so at most one fault fires per call.
        switch (fault.kind) {
        case FakeFault::Standard:
            throw std::runtime_error(fault.text);
        case FakeFault::Device:
            throw FakeDeviceError(fault.text);
        case FakeFault::NonStandard:
            throw FakeOddThrow{7};
        }
    }
}

FakeInterface::Adapter& FakeInterface::usable(uint32_t adapter)
{
    // An index out of range and a closed adapter both throw the same FakeNoDevice, which names
    // "<index N>".
    if (adapter >= adapters_.size() || !adapters_[adapter].open) {
        throw FakeNoDevice("<index " + std::to_string(adapter) + ">");
    }
    return adapters_[adapter];
}

void FakeInterface::checkPhy(uint32_t adapter, uint32_t phy, const char* what)
{
    if (phy > MaxPhy) {
        // The message gives the limit, not the rejected PHY address.
        throw std::runtime_error(adapters_[adapter].name + ": " + what + " ID invalid: " + std::to_string(MaxPhy));
    }
}

FakePhy& FakeInterface::reach(uint32_t adapter, uint32_t phy, const char* what)
{
    // usable must run first: checkPhy indexes adapters_ without a range check, and a closed
    // adapter should fail as FakeNoDevice before any PHY test.
    usable(adapter);
    checkPhy(adapter, phy, what);
    // A PHY that passes the checks is created on first reach.
    return phys_[PhyKey(adapter, phy)];
}

// ---- The PHY side ----

uint32_t FakeInterface::phyRead(FakePhy& p, uint32_t mmd, uint32_t reg)
{
    // The PIF status register returns scripted values front first, then pifFinalStatus forever.
    // Example: script {0, 0} with final status 1 makes pifCommand read pending twice, then done.
    if (mmd == 0x1E && reg == 0xC47F) {
        if (p.pifStatus.empty()) {
            return p.pifFinalStatus;
        }
        const uint16_t status = p.pifStatus.front();
        p.pifStatus.pop_front();
        return status;
    }
    if (mmd == 0x1E && reg == 0xA111) {
        // The SERDES status is fixed, whatever was written to the bridge.
        return p.serdesStatus;
    }
    // Bit 0x0100 always comes from memoryBusyLeft, never from stored data. After a memory command
    // it reads set for memoryBusyReads reads, then clear.
    if (mmd == 0x1E && reg == 0x0200) {
        uint32_t value = p.c45[{mmd, reg}] & ~0x0100u;
        if (p.memoryBusyLeft > 0) {
            --p.memoryBusyLeft;
            value |= 0x0100;
        }
        return value;
    }
    if (mmd == 0x04 && (reg & 0xFF00) == 0xC200) {
        // MMD 4 registers C200 to C2FF are paged. Bits 2:0 of 4.C180 pick the page, and the low
        // byte picks the entry. Example: with C180 = 2, reading C205 gives pages[2][0x05].
        return p.pages[p.c45[{0x04, 0xC180}] & 7][reg & 0xFF];
    }
    return p.c45[{mmd, reg}];
}

void FakeInterface::phyWrite(FakePhy& p, uint32_t mmd, uint32_t reg, uint32_t value)
{
    // Every stored register is 16 bits wide, so any higher bits of the value are dropped.
    const uint16_t v = static_cast<uint16_t>(value);
    // Paged writes never reach the c45 map, so C2xx holds nothing outside its pages.
    if (mmd == 0x04 && (reg & 0xFF00) == 0xC200) {
        const uint32_t page = p.c45[{0x04, 0xC180}] & 7;
        p.pages[page][reg & 0xFF] = v;
        // Example: with pageTable[3] = 0xABC, writing 3 to C20B on page 0 makes C2EF read 0xBC and
        // C2FF read 0x0A.
        if (page == 0 && (reg & 0xFF) == 0x0B) {
            // The table form: the selector byte picks a 12-bit value, low byte at C2EF, high at C2FF.
            const uint16_t entry = p.pageTable[v];
            p.pages[0][0xEF] = entry & 0xFF;
            p.pages[0][0xFF] = static_cast<uint16_t>(entry >> 8);
        }
        return;
    }
    // The value is stored before any side effect, so a command register reads back what was
    // written.
    p.c45[{mmd, reg}] = v;
    // The low byte of the PIF command is the target MMD and the high byte is the operation. 1
    // copies firmware[{mmd, C47C}] into C47D; 2 stores C47D there. The status script is untouched,
    // so a test must queue the status the layer polls for.
    if (mmd == 0x1E && reg == 0xC47E) {
        const uint32_t target = v & 0xFF;
        const uint32_t targetReg = p.c45[{0x1E, 0xC47C}];
        if ((v >> 8) == 1) {
            p.c45[{0x1E, 0xC47D}] = p.firmware[{target, targetReg}];
        } else if ((v >> 8) == 2) {
            p.firmware[{target, targetReg}] = p.c45[{0x1E, 0xC47D}];
        }
    } else if (mmd == 0x1E && reg == 0xA108) {
        p.c45[{0x1E, 0xA109}] = p.serdes[v];
    } else if (mmd == 0x1E && reg == 0xA105) {
        p.serdes[p.c45[{0x1E, 0xA104}]] = v;
    } else if (mmd == 0x1E && reg == 0x0200) {
        // C45_0202 holds the high half and 0203 the low half, masked to a multiple of 4. Example:
        // 0x0001 and 0x2346 give 0x12344. A value of 0x8000 reads the word into 0204/0205, 0xC000
        // writes it from them, and any other value only stores.
        const uint32_t address = ((uint32_t{p.c45[{0x1E, 0x0202}]} << 16) | p.c45[{0x1E, 0x0203}]) & ~3u;
        if (v == 0x8000) {
            const uint32_t word = p.memory[address];
            p.c45[{0x1E, 0x0204}] = static_cast<uint16_t>(word >> 16);
            p.c45[{0x1E, 0x0205}] = static_cast<uint16_t>(word);
            p.memoryBusyLeft = p.memoryBusyReads;
        } else if (v == 0xC000) {
            p.memory[address] = (uint32_t{p.c45[{0x1E, 0x0204}]} << 16) | p.c45[{0x1E, 0x0205}];
            p.memoryBusyLeft = p.memoryBusyReads;
        }
    } else if (mmd == 0x1D && reg == 0xC203) {
        const uint32_t smiReg = v & 0x1F;
        if ((v & 0xC000) == 0xC000) {
            p.c45[{0x1D, 0xC204}] = p.smi[smiReg];
        } else if ((v & 0x8000) != 0) {
            smiWrite(p, smiReg, p.c45[{0x1D, 0xC204}]);
        }
    }
}

void FakeInterface::smiWrite(FakePhy& p, uint32_t smiReg, uint16_t value)
{
    // Writes to SMI registers other than 20 are plain storage.
    p.smi[smiReg] = value;
    if (smiReg != 20) {
        return;
    }
    // Bits 9:7 of the command pick the bank and bits 6:0 the register. Example: indirectCommand(5,
    // 1, 0x8000) is 0x8085, which copies gfeBank[1][5] into SMI 21. The read bit is tested first,
    // so a command with both bits only reads.
    uint16_t& indirect = p.gfeBank[(value >> 7) & 7][value & 0x7F];
    if ((value & 0x8000) != 0) {
        p.smi[21] = indirect;
    } else if ((value & 0x4000) != 0) {
        indirect = p.smi[23];
    }
}

// Clause-22 registers 13 and 14 carry clause-45 accesses: 13 holds the function (bits 15:14) and the
// MMD, 14 the register address (function 0) or the data (any other function).
uint32_t FakeInterface::c22Read(FakePhy& p, uint32_t reg)
{
    // Function 0 reaches the MMD's stored address, and any other function accesses that same
    // address each time, with no stepping.
    const uint32_t mmd = p.c22Control & 0x1F;
    if (reg == 13) {
        return p.c22Control;
    }
    if (reg == 14) {
        if ((p.c22Control >> 14) == 0) {
            return p.c22Address[mmd];
        }
        return phyRead(p, mmd, p.c22Address[mmd]);
    }
    // Other clause-22 registers are plain storage.
    return p.c22[reg];
}

void FakeInterface::c22Write(FakePhy& p, uint32_t reg, uint32_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    const uint32_t mmd = p.c22Control & 0x1F;
    if (reg == 13) {
        p.c22Control = v;
    } else if (reg == 14) {
        if ((p.c22Control >> 14) == 0) {
            p.c22Address[mmd] = v;
        } else {
            phyWrite(p, mmd, p.c22Address[mmd], v);
        }
    } else {
        p.c22[reg] = v;
    }
}

// ---- Devices ----

int FakeInterface::initialize()
{
    enter("initialize", "%s", "");
    // Records the call and always reports success.
    return 1;
}

int FakeInterface::numberOfDevices()
{
    enter("numberOfDevices", "%s", "");
    // Counts every adapter, open or not.
    return static_cast<int>(adapters_.size());
}

char** FakeInterface::deviceList()
{
    enter("deviceList", "%s", "");
    // The array points into the adapters' own name strings and ends with nullptr. It stays valid
    // until the next deviceList or reset.
    nameList_.clear();
    for (Adapter& a : adapters_) {
        nameList_.push_back(a.name.data());
    }
    nameList_.push_back(nullptr);
    return nameList_.data();
}

const char* FakeInterface::device(uint32_t adapter)
{
    enter("device", "%u", adapter);
    // An index past the end gives nullptr instead of throwing.
    return adapter < adapters_.size() ? adapters_[adapter].name.c_str() : nullptr;
}

uint32_t FakeInterface::deviceNumber(const char* name)
{
    enter("deviceNumber", "%s", name);
    for (uint32_t i = 0; i < adapters_.size(); ++i) {
        // The match ignores case, so "fake:1" finds "Fake:1"; no match throws FakeNoDevice with
        // the name.
        if (strcasecmp(adapters_[i].name.c_str(), name) == 0) {
            return i;
        }
    }
    throw FakeNoDevice(name);
}

int FakeInterface::open(const char* name)
{
    enter("open", "%s", name);
    // This records three calls, open, deviceNumber and openAdapter, and a fault set on any of them
    // fires here.
    return openAdapter(deviceNumber(name));
}

int FakeInterface::openAdapter(uint32_t adapter)
{
    enter("openAdapter", "%u", adapter);
    // The default is set before the range check, so even an index that throws becomes the default.
    default_ = adapter;
    if (adapter >= adapters_.size()) {
        throw FakeNoDevice("<index " + std::to_string(adapter) + ">");
    }
    adapters_[adapter].open = true;
    return 1;
}

int FakeInterface::closeAdapter(uint32_t adapter)
{
    enter("closeAdapter", "%u", adapter);
    if (adapter >= adapters_.size()) {
        throw FakeNoDevice("<index " + std::to_string(adapter) + ">");
    }
    adapters_[adapter].open = false;
    return 1;
}

void FakeInterface::close()
{
    enter("close", "%s", "");
    // Each adapter is closed through closeAdapter, so each close is recorded and can be faulted.
    for (uint32_t i = 0; i < adapters_.size(); ++i) {
        closeAdapter(i);
    }
    default_ = 0;
}

uint32_t FakeInterface::defaultAdapter()
{
    // Does not call enter, so this call is neither recorded nor faultable.
    return default_;
}

int FakeInterface::setDefaultAdapter(uint32_t adapter)
{
    enter("setDefaultAdapter", "%u", adapter);
    // No range check: any index becomes the default, and later default-adapter accesses then fail
    // in usable.
    default_ = adapter;
    return 1;
}

void FakeInterface::setDeviceParameters(uint32_t adapter, uint32_t id, uint32_t value)
{
    enter("setDeviceParameters", "%u,%u,%u", adapter, id, value);
    // The parameter id is ignored; any nonzero value turns SMBus on.
    usable(adapter).smbus = value != 0;
}

int FakeInterface::getDeviceParameters(uint32_t adapter, uint32_t id)
{
    enter("getDeviceParameters", "%u,%u", adapter, id);
    return usable(adapter).smbus ? 1 : 0;
}

// ---- Clause 45 and clause 22 ----

uint32_t FakeInterface::read(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    enter("read", "%u,%02X,%04X", phy, mmd, reg);
    // The forms without an adapter use default_, which openAdapter and setDefaultAdapter set.
    return phyRead(reach(default_, phy), mmd, reg);
}

uint32_t FakeInterface::readAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    enter("readAdapter", "%u,%u,%02X,%04X", adapter, phy, mmd, reg);
    return phyRead(reach(adapter, phy), mmd, reg);
}

void FakeInterface::write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    enter("write", "%u,%02X,%04X,%04X", phy, mmd, reg, value);
    phyWrite(reach(default_, phy), mmd, reg, value);
}

void FakeInterface::writeAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    enter("writeAdapter", "%u,%u,%02X,%04X,%04X", adapter, phy, mmd, reg, value);
    phyWrite(reach(adapter, phy), mmd, reg, value);
}

uint32_t FakeInterface::read_c22(uint32_t phy, uint32_t reg)
{
    enter("read_c22", "%u,%u", phy, reg);
    return c22Read(reach(default_, phy), reg);
}

uint32_t FakeInterface::readAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    enter("readAdapter_c22", "%u,%u,%u", adapter, phy, reg);
    return c22Read(reach(adapter, phy), reg);
}

void FakeInterface::write_c22(uint32_t phy, uint32_t reg, uint32_t value)
{
    enter("write_c22", "%u,%u,%04X", phy, reg, value);
    c22Write(reach(default_, phy), reg, value);
}

void FakeInterface::writeAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    enter("writeAdapter_c22", "%u,%u,%u,%04X", adapter, phy, reg, value);
    c22Write(reach(adapter, phy), reg, value);
}

// ---- Queues ----

void FakeInterface::enqueue(uint32_t adapter, uint32_t phy, Op op, const char* what)
{
    // Validation happens at queue time, so an access to a bad PHY throws here, not at execute.
    reach(adapter, phy, what);
    queues_[PhyKey(adapter, phy)].push_back(op);
}

void FakeInterface::blockRead(uint32_t phy, uint32_t mmd, uint32_t reg)
{
    enter("blockRead", "%u,%02X,%04X", phy, mmd, reg);
    enqueue(default_, phy, Op{Op::C45Read, mmd, reg, 0});
}

void FakeInterface::blockReadAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg)
{
    enter("blockReadAdapter", "%u,%u,%02X,%04X", adapter, phy, mmd, reg);
    enqueue(adapter, phy, Op{Op::C45Read, mmd, reg, 0});
}

void FakeInterface::blockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    enter("blockWrite", "%u,%02X,%04X,%04X", phy, mmd, reg, value);
    enqueue(default_, phy, Op{Op::C45Write, mmd, reg, value});
}

void FakeInterface::blockWriteAdapter(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value)
{
    enter("blockWriteAdapter", "%u,%u,%02X,%04X,%04X", adapter, phy, mmd, reg, value);
    enqueue(adapter, phy, Op{Op::C45Write, mmd, reg, value});
}

void FakeInterface::blockReadAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg)
{
    enter("blockReadAdapter_c22", "%u,%u,%u", adapter, phy, reg);
    enqueue(adapter, phy, Op{Op::C22Read, 0, reg, 0});
}

void FakeInterface::blockWriteAdapter_c22(uint32_t adapter, uint32_t phy, uint32_t reg, uint32_t value)
{
    enter("blockWriteAdapter_c22", "%u,%u,%u,%04X", adapter, phy, reg, value);
    enqueue(adapter, phy, Op{Op::C22Write, 0, reg, value});
}

void FakeInterface::blockRead32Adapter(uint32_t adapter, uint32_t phy, uint32_t address)
{
    enter("blockRead32Adapter", "%u,%u,%X", adapter, phy, address);
    // "DEV" names the device in the invalid-ID message for 32-bit accesses.
    enqueue(adapter, phy, Op{Op::Read32, 0, address, 0}, "DEV");
}

void FakeInterface::blockWrite32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    enter("blockWrite32Adapter", "%u,%u,%X,%08X", adapter, phy, address, value);
    enqueue(adapter, phy, Op{Op::Write32, 0, address, value}, "DEV");
}

// Runs a PHY's queue in order; the values read replace the PHY's previous result array, so a pointer
// to the old one is dead from here on.
uint32_t* FakeInterface::execute(uint32_t adapter, uint32_t phy)
{
    FakePhy& p = reach(adapter, phy);
    const PhyKey key(adapter, phy);
    // The queue is moved out and then cleared, because a moved-from vector is valid but need not
    // be empty.
    std::vector<Op> ops = std::move(queues_[key]);
    queues_[key].clear();
    std::vector<uint32_t> values;
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::C45Read:
            values.push_back(phyRead(p, op.mmd, op.reg));
            break;
        case Op::C45Write:
            phyWrite(p, op.mmd, op.reg, op.value);
            break;
        case Op::C22Read:
            values.push_back(c22Read(p, op.reg));
            break;
        case Op::C22Write:
            c22Write(p, op.reg, op.value);
            break;
        case Op::Read32:
            // Queued 32-bit accesses leave currentAddress_ alone, unlike read32Adapter.
            values.push_back(reg32_[{key, op.reg}]);
            break;
        case Op::Write32:
            reg32_[{key, op.reg}] = op.value;
            break;
        }
    }
    // One count is kept for the whole fake, so blockReadQueueSize reports the last execute on any
    // PHY.
    lastCount_ = static_cast<int>(values.size());
    std::unique_ptr<uint32_t[]>& result = results_[key];
    // The old array is freed even when this run reads nothing and returns nullptr.
    result.reset();
    if (values.empty()) {
        return nullptr;
    }
    result = std::make_unique<uint32_t[]>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        result[i] = values[i];
    }
    return result.get();
}

uint32_t* FakeInterface::blockOperationExecuteAdapter(uint32_t adapter, uint32_t phy)
{
    enter("blockOperationExecuteAdapter", "%u,%u", adapter, phy);
    return execute(adapter, phy);
}

uint32_t* FakeInterface::blockOperationExecuteAdapter_c22(uint32_t adapter, uint32_t phy)
{
    enter("blockOperationExecuteAdapter_c22", "%u,%u", adapter, phy);
    // Clause-22 and clause-45 execution share one queue per PHY, so either entry runs every queued
    // kind.
    return execute(adapter, phy);
}

int FakeInterface::blockReadQueueSize()
{
    enter("blockReadQueueSize", "%s", "");
    return lastCount_;
}

// ---- 32-bit registers ----

uint32_t FakeInterface::read32(uint32_t phy, uint32_t address)
{
    enter("read32", "%u,%X", phy, address);
    reach(default_, phy, "DEV");
    // Setting the current address lets the stepping forms continue from this register.
    currentAddress_[PhyKey(default_, phy)] = address;
    return reg32_[{PhyKey(default_, phy), address}];
}

uint32_t FakeInterface::read32Adapter(uint32_t adapter, uint32_t phy, uint32_t address)
{
    enter("read32Adapter", "%u,%u,%X", adapter, phy, address);
    reach(adapter, phy, "DEV");
    currentAddress_[PhyKey(adapter, phy)] = address;
    return reg32_[{PhyKey(adapter, phy), address}];
}

void FakeInterface::write32(uint32_t phy, uint32_t address, uint32_t value)
{
    enter("write32", "%u,%X,%08X", phy, address, value);
    reach(default_, phy, "DEV");
    currentAddress_[PhyKey(default_, phy)] = address;
    reg32_[{PhyKey(default_, phy), address}] = value;
}

void FakeInterface::write32Adapter(uint32_t adapter, uint32_t phy, uint32_t address, uint32_t value)
{
    enter("write32Adapter", "%u,%u,%X,%08X", adapter, phy, address, value);
    reach(adapter, phy, "DEV");
    currentAddress_[PhyKey(adapter, phy)] = address;
    reg32_[{PhyKey(adapter, phy), address}] = value;
}

uint32_t FakeInterface::read32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy)
{
    enter("read32AdapterPreincrementAddress", "%u,%u", adapter, phy);
    reach(adapter, phy, "DEV");
    uint32_t& address = currentAddress_[PhyKey(adapter, phy)];
    // The step is 4 and happens before the access. An address never set starts at 0, so the first
    // step reaches 4.
    address += 4;
    return reg32_[{PhyKey(adapter, phy), address}];
}

uint32_t FakeInterface::read32AdapterCurrentAddress(uint32_t adapter, uint32_t phy)
{
    enter("read32AdapterCurrentAddress", "%u,%u", adapter, phy);
    reach(adapter, phy, "DEV");
    // Reading here does not move the address; an unset one is created as 0.
    return reg32_[{PhyKey(adapter, phy), currentAddress_[PhyKey(adapter, phy)]}];
}

void FakeInterface::write32AdapterPreincrementAddress(uint32_t adapter, uint32_t phy, uint32_t value)
{
    enter("write32AdapterPreincrementAddress", "%u,%u,%08X", adapter, phy, value);
    reach(adapter, phy, "DEV");
    uint32_t& address = currentAddress_[PhyKey(adapter, phy)];
    address += 4;
    reg32_[{PhyKey(adapter, phy), address}] = value;
}

void FakeInterface::write32AdapterCurrentAddress(uint32_t adapter, uint32_t phy, uint32_t value)
{
    enter("write32AdapterCurrentAddress", "%u,%u,%08X", adapter, phy, value);
    reach(adapter, phy, "DEV");
    reg32_[{PhyKey(adapter, phy), currentAddress_[PhyKey(adapter, phy)]}] = value;
}

// ---- Board, I2C, GPIO ----

uint32_t FakeInterface::boardRead(uint32_t address)
{
    enter("boardRead", "%X", address);
    // Delegates to boardReadAdapter, so both calls are recorded.
    return boardReadAdapter(default_, address);
}

uint32_t FakeInterface::boardReadAdapter(uint32_t adapter, uint32_t address)
{
    enter("boardReadAdapter", "%u,%X", adapter, address);
    Adapter& a = usable(adapter);
    // Board registers exist only on tessel adapters; others throw std::bad_cast.
    if (!a.tessel) {
        throw std::bad_cast();
    }
    return a.board[address];
}

void FakeInterface::boardWrite(uint32_t address, uint32_t value)
{
    enter("boardWrite", "%X,%08X", address, value);
    boardWriteAdapter(default_, address, value);
}

void FakeInterface::boardWriteAdapter(uint32_t adapter, uint32_t address, uint32_t value)
{
    enter("boardWriteAdapter", "%u,%X,%08X", adapter, address, value);
    Adapter& a = usable(adapter);
    if (!a.tessel) {
        throw std::bad_cast();
    }
    a.board[address] = value;
}

void FakeInterface::i2cWriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<uint8_t>& bytes)
{
    enter("i2cWriteAdapter", "%u,%X,%zu bytes", adapter, i2cAddress, bytes.size());
    Adapter& a = usable(adapter);
    // Tessel adapters accept the write and record nothing.
    if (!a.tessel) {
        a.i2cWrites.emplace_back(i2cAddress, bytes);
    }
}

std::vector<uint8_t> FakeInterface::i2cReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                                   uint8_t regAddressLength, uint32_t readLength)
{
    enter("i2cReadAdapter", "%u,%X,%X,%u,%u", adapter, i2cAddress, regAddress, regAddressLength, readLength);
    Adapter& a = usable(adapter);
    // Tessel adapters return no bytes before the length checks run.
    if (a.tessel) {
        return {};
    }
    // regAddressLength is only range-checked: any value up to 4 reads the same bytes.
    if (regAddressLength > 4 || readLength > MaxI2cRead) {
        throw std::runtime_error("I2C transfer too long");
    }
    const std::vector<uint8_t>& device = a.i2c[i2cAddress];
    std::vector<uint8_t> bytes(readLength, 0);
    for (uint32_t i = 0; i < readLength; ++i) {
        // Sixty-four-bit arithmetic keeps a register address near 2^32 from wrapping to the start.
        // Example: with 3 device bytes, regAddress 2 and readLength 3, the result is {byte 2, 0,
        // 0}.
        const uint64_t at = uint64_t{regAddress} + i;
        if (at < device.size()) {
            bytes[i] = device[at];
        }
    }
    return bytes;
}

void FakeInterface::gpioSetAdapter(uint32_t adapter, uint8_t pin, uint8_t level)
{
    enter("gpioSetAdapter", "%u,%u,%u", adapter, pin, level);
    usable(adapter).gpio[pin] = level;
}

void FakeInterface::gpioGetAdapter(uint32_t adapter, uint8_t pin, uint8_t* level)
{
    enter("gpioGetAdapter", "%u,%u", adapter, pin);
    Adapter& a = usable(adapter);
    // The open check comes first, so a closed adapter fails as FakeNoDevice even with a null
    // pointer.
    if (level == nullptr) {
        throw std::runtime_error("no place for the GPIO level");
    }
    *level = a.gpio[pin];
}

// ---- The one fake of the process ----

FakeInterface& fakeInterface()
{
    // A function-local static is built on the first call, so HW_Interface_Object in
    // fake_instance.cpp gets a constructed fake whatever the order of static initialisation.
    static FakeInterface fake;
    return fake;
}
