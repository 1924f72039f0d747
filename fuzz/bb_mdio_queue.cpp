// brisklinkBB's MDIO queue under arbitrary sequences of queue and execute calls: each execute's block
// is encoded as the plug-in sends it, decoded as the board receives it and carried out by the stand-in
// board's block walk, which must accept it and read exactly the queued reads, in order. The queue
// never holds more than a block may carry.
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "exceptions.h"
#include "mdio.h"
#include "mixed_block.h"

using Beaglebone::MDIO::MdioAsync;
using Beaglebone::MDIO::Values;

namespace {

uint32_t echo(uint32_t address)
{
    return address ^ 0x5A5A5A5A;
}

void ignore(uint32_t, uint32_t) {}

void execute(MdioAsync& queue)
{
    queue.finalize();
    Values wa = queue.queuedWriteAddresses();
    Values wd = queue.queuedWriteData();
    Values ra = queue.queuedReadAddresses();
    Values rl = queue.queuedRunLengths();
    if (wa.size() + ra.size() > Beaglebone::MDIO::MaxQueuedOperations) {
        __builtin_trap();
    }
    MDIO_Mixed_Param sent{};
    sent.writeData = {static_cast<u_int>(wd.size()), wd.data()};
    sent.writeAddresses = {static_cast<u_int>(wa.size()), wa.data()};
    sent.readAddresses = {static_cast<u_int>(ra.size()), ra.data()};
    sent.runLengths = {static_cast<u_int>(rl.size()), rl.data()};
    static std::vector<char> wire(64 * 1024);
    XDR out;
    xdrmem_create(&out, wire.data(), static_cast<u_int>(wire.size()), XDR_ENCODE);
    if (!xdr_MDIO_Mixed_Param(&out, &sent)) {
        __builtin_trap();   // a full queue must fit one call
    }
    XDR in;
    xdrmem_create(&in, wire.data(), xdr_getpos(&out), XDR_DECODE);
    MDIO_Mixed_Param received{};
    if (!xdr_MDIO_Mixed_Param(&in, &received)) {
        __builtin_trap();
    }
    std::vector<uint32_t> values;
    if (boardsim::runMixedBlock(received, &echo, &ignore, values) != 0 || values.size() != ra.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] != echo(ra[i])) {
            __builtin_trap();
        }
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_MDIO_Mixed_Param), reinterpret_cast<char*>(&received));
    queue.clear();
}

}  // namespace

// Each byte is one call: its low 3 bits the call, the rest a count or an address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MdioAsync queue;
    for (size_t i = 0; i < size; ++i) {
        const uint32_t arg = data[i] >> 3;
        try {
            switch (data[i] & 7) {
            case 0: queue.write(arg, i); break;
            case 1: queue.read(arg); break;
            case 2: queue.blockWrite(Values(arg * 16, arg), Values(arg * 16, 1)); break;
            case 3: queue.blockRead(Values(arg * 16, arg)); break;
            case 4: queue.blockWrite(Values(arg, 1), Values(arg + 1, 1)); break;   // lists that differ
            case 5: queue.finalize(); break;
            case 6: execute(queue); break;
            default: queue.clear(); break;
            }
        } catch (const Beaglebone::Exceptions::Standard&) {
            // refused: a full queue or lists of different lengths
        }
    }
    execute(queue);
    return 0;
}
