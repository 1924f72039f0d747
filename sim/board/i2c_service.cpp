// The I2C service: the board's buses (port - 10) all carry the controller model's SMBus slave, which
// answers at its SMBus addresses (kvsim's smbus.address and smbus.register.address knobs). A
// transaction to another address is answered -121, as the board's I2C driver reports a missing
// acknowledge.
#include <kvsim/model.h>
#include <kvsim/smbus.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board_server.h"

using namespace boardsim;

namespace {

constexpr int StatusNoAcknowledge = -121;

// Returns the controller for a bus, creating it on first use and keeping it in a function-local
// static map for the life of the process. The state of bus 3 (model name "bus3") therefore carries
// over from one call to the next, and each bus number 0–255 gets its own controller.
kvsim::SmbusController& busOf(uint8_t bus)
{
    static std::map<uint8_t, std::unique_ptr<kvsim::SmbusController>> buses;
    auto& slot = buses[bus];
    if (!slot) {
        slot = std::make_unique<kvsim::SmbusController>(kvsim::model(), "board", "bus" + std::to_string(bus));
    }
    return *slot;
}

// Splits reg into width bytes, least significant first, and never more than four. For example, reg
// 0x1234 with width 2 gives {0x34, 0x12}, width 0 gives an empty list, and width 6 stops after
// four bytes.
std::vector<uint8_t> registerBytes(uint32_t reg, uint32_t width)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < width && i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(reg >> (8 * i)));
    }
    return bytes;
}

// A register write (register bytes least significant first, then data), and a read of count bytes
// after a register of width bytes; the bus floats high past what the slave sends.
int writeRegister(uint8_t bus, uint32_t address, uint32_t reg, uint32_t width, const uint8_t* data, size_t count)
{
    kvsim::SmbusController& c = busOf(bus);
    // An address the controller does not answer ends the transaction before any byte is sent.
    if (!c.answers(address)) {
        return StatusNoAcknowledge;
    }
    std::vector<uint8_t> bytes = registerBytes(reg, width);
    bytes.insert(bytes.end(), data, data + count);
    // Register bytes and data go out as one write followed by a stop. Register 0 with width 0, as
    // i2c_write passes, sends only the caller's data.
    c.write(bytes, false);
    c.stop();
    return 0;
}

int readRegister(uint8_t bus, uint32_t address, const std::vector<uint8_t>& command, size_t count,
                 std::vector<uint8_t>& out)
{
    kvsim::SmbusController& c = busOf(bus);
    if (!c.answers(address)) {
        return StatusNoAcknowledge;
    }
    // Command bytes are written before the read so the slave answers from that register; with no
    // command the read starts at once.
    if (!command.empty()) {
        c.write(command, true);
    }
    std::vector<uint8_t> sent = c.read();
    c.stop();
    // What the slave sent is cut or padded to exactly count bytes: with count 4 and two bytes
    // sent, the last two are 0xFF; with six sent, the last two are dropped. The result is
    // appended, so a block read collects every transaction in one vector.
    sent.resize(count, 0xFF);
    out.insert(out.end(), sent.begin(), sent.end());
    return 0;
}

}  // namespace

extern "C" {

bool_t i2c_write_1_svc(I2C_Write_Param arg, Simple_Result* result, struct svc_req*)
{
    *result = Simple_Result{};
    result->status = admitService("i2c", arg.session);
    if (result->status == 0) {
        result->status = writeRegister(arg.bus, arg.address, 0, 0, arg.data.data_val, arg.data.data_len);
    }
    logRequest("i2c", "i2c_write", arg.session, result->status);
    return TRUE;
}

bool_t i2c_read_1_svc(I2C_Read_Param arg, I2C_Read_Result* result, struct svc_req*)
{
    *result = I2C_Read_Result{};
    std::vector<uint8_t> bytes;
    result->status = admitService("i2c", arg.session);
    if (result->status == 0) {
        result->status = readRegister(arg.bus, arg.address, {arg.command}, arg.count, bytes);
    }
    // On failure bytes is still empty, so the reply carries the status and no data.
    replyBytes("i2c", bytes, result->data.data_len, result->data.data_val);
    logRequest("i2c", "i2c_read", arg.session, result->status);
    return TRUE;
}

bool_t i2c_read_reg_1_svc(I2C_Read_Reg_Param arg, I2C_Read_Result* result, struct svc_req*)
{
    *result = I2C_Read_Result{};
    std::vector<uint8_t> bytes;
    result->status = admitService("i2c", arg.session);
    if (result->status == 0) {
        result->status = readRegister(arg.bus, arg.address, registerBytes(arg.reg, arg.regWidth), arg.count, bytes);
    }
    replyBytes("i2c", bytes, result->data.data_len, result->data.data_val);
    logRequest("i2c", "i2c_read_reg", arg.session, result->status);
    return TRUE;
}

// One transaction per element of the lists; lists of different lengths are refused (-22).
bool_t i2c_block_read_register_1_svc(I2C_Block_Reg_Read_Param arg, I2C_Read_Result* result, struct svc_req*)
{
    *result = I2C_Read_Result{};
    std::vector<uint8_t> bytes;
    const I2C_Block_Trans_Param& t = arg.trans;
    // The bus list sets the number of transactions; every other list must have the same length.
    const u_int n = t.buses.buses_len;
    result->status = admitService("i2c", arg.session);
    if (result->status == 0 && (t.addresses.addresses_len != n || t.registers.registers_len != n ||
                                t.counts.counts_len != n || t.regWidths.regWidths_len != n)) {
        result->status = StatusInvalid;
    }
    for (u_int i = 0; result->status == 0 && i < n; ++i) {
        // A count over 255 stops the block with the invalid status; reads already done stay done.
        if (t.counts.counts_val[i] > 255) {
            result->status = StatusInvalid;
            break;
        }
        result->status = readRegister(t.buses.buses_val[i], t.addresses.addresses_val[i],
                                      registerBytes(t.registers.registers_val[i], t.regWidths.regWidths_val[i]),
                                      t.counts.counts_val[i], bytes);
    }
    // bytes may hold the output of transactions that succeeded before a failure, so it is replaced
    // by an empty list unless every transaction succeeded.
    replyBytes("i2c", result->status == 0 ? bytes : std::vector<uint8_t>{}, result->data.data_len, result->data.data_val);
    logRequest("i2c", "i2c_block_read_register", arg.session, result->status);
    return TRUE;
}

bool_t i2c_block_write_register_1_svc(I2C_Block_Reg_Write_Param arg, Simple_Result* result, struct svc_req*)
{
    *result = Simple_Result{};
    const I2C_Block_Trans_Param& t = arg.trans;
    const u_int n = t.buses.buses_len;
    result->status = admitService("i2c", arg.session);
    uint64_t total = 0;
    // The counts are summed in 64 bits so a large total cannot wrap. Once all lengths match and
    // the total equals the data length, every slice taken below stays inside the data.
    for (u_int i = 0; i < t.counts.counts_len; ++i) {
        total += t.counts.counts_val[i];
    }
    if (result->status == 0 && (t.addresses.addresses_len != n || t.registers.registers_len != n ||
                                t.counts.counts_len != n || t.regWidths.regWidths_len != n ||
                                total != arg.data.data_len)) {
        result->status = StatusInvalid;
    }
    size_t at = 0;
    // Each transaction takes the next counts[i] bytes: counts {2, 3} with five data bytes writes
    // bytes 0–1, then bytes 2–4. A failed write stops the loop, and earlier writes remain.
    for (u_int i = 0; result->status == 0 && i < n; ++i) {
        result->status = writeRegister(t.buses.buses_val[i], t.addresses.addresses_val[i], t.registers.registers_val[i],
                                       t.regWidths.regWidths_val[i], arg.data.data_val + at, t.counts.counts_val[i]);
        at += t.counts.counts_val[i];
    }
    logRequest("i2c", "i2c_block_write_register", arg.session, result->status);
    return TRUE;
}

// What a mask means to the board's devices is the board's own business: not served here.
bool_t i2c_block_write_mask_1_svc(I2C_Block_Mask_Write_Param arg, Simple_Result* result, struct svc_req*)
{
    *result = Simple_Result{};
    // pollControl still runs, but no session is admitted or checked before the fixed unsupported
    // status.
    pollControl();
    result->status = StatusUnsupported;
    logRequest("i2c", "i2c_block_write_mask", arg.session, result->status);
    return TRUE;
}

}  // extern "C"
