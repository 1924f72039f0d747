// The MDIO service over the controller model: clause-45 reads, writes and ordered blocks to its PHY,
// the 32-bit extended frames to its MAC registers. A
// call word seen again right after its call completed gets the same answer without touching the PHY
// (the client repeats a call whose reply it lost).
#include <kvsim/model.h>
#include <kvsim/phy.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "board_server.h"
#include "mixed_block.h"

using namespace boardsim;

namespace {

// The outcome of admit: the caller's session (null when the word names none), the status so far,
// and whether the reply is to be replayed from the session's record.
struct Call {
    Session* session = nullptr;
    int status = 0;
    bool cached = false;
};

// What every MDIO call goes through before it touches the PHY.
Call admit(uint32_t proc, uint32_t word)
{
    // These run for every call, before the session is even looked up.
    pollControl();
    applySlow();
    Call call;
    call.session = sessionOf(word);
    if (call.session == nullptr) {
        call.status = StatusBadSession;
        return call;
    }
    // A nonzero status from takeStatusFault fails the call before the cache is consulted and
    // without touching the PHY.
    call.status = takeStatusFault();
    if (call.status == 0) {
        const Session& s = *call.session;
        // Only the same procedure and word as the session's last remembered call is replayed.
        call.cached = s.lastProc == proc && s.lastWord == word && s.lastStatus == 0;
    }
    return call;
}

// Stores a successful call's procedure, word, value and data in its session so a repeat of that
// call is answered from them. Failures and calls without a session leave the record as it was.
void remember(Call& call, uint32_t proc, uint32_t word, int status, int value, const std::vector<uint32_t>& data)
{
    if (call.session == nullptr || status != 0) {
        return;
    }
    call.session->lastProc = proc;
    call.session->lastWord = word;
    call.session->lastStatus = status;
    call.session->lastValue = value;
    call.session->lastData = data;
}

// Each clause-45 frame is an event of the board's MDIO bus, as the frames of a J3 board's pins are.
uint32_t readWord(uint32_t address)
{
    // The address packs the PHY in bits 24–28, the MMD in bits 16–23 and the register in bits
    // 0–15. For example, 0x01030002 reads PHY 1, MMD 3, register 2, logged as "03.0002 @1".
    const uint32_t phy = (address >> 24) & 0x1F;
    const uint32_t mmd = (address >> 16) & 0xFF;
    const uint32_t reg = address & 0xFFFF;
    const uint16_t value = kvsim::phyRead(kvsim::model(), phy, mmd, reg);
    kvsim::model().event("board", "mdio read %02X.%04X @%u = %04X%s", mmd, reg, phy, value,
                         kvsim::phyAnswers(kvsim::model(), phy) ? "" : ", no PHY");
    return value;
}

void writeWord(uint32_t address, uint32_t value)
{
    const uint32_t phy = (address >> 24) & 0x1F;
    const uint32_t mmd = (address >> 16) & 0xFF;
    const uint32_t reg = address & 0xFFFF;
    // Only the low 16 bits of value reach the PHY; the event notes when no PHY answers at that
    // address.
    kvsim::phyWrite(kvsim::model(), phy, mmd, reg, static_cast<uint16_t>(value));
    kvsim::model().event("board", "mdio write %02X.%04X @%u = %04X%s", mmd, reg, phy, value & 0xFFFF,
                         kvsim::phyAnswers(kvsim::model(), phy) ? "" : ", no PHY");
}

// Encodes a reply with status 0 and a list length no buffer can hold, with no elements following
// it, so the client cannot decode the reply.
bool_t garbageEncoder(XDR* xdrs, void*)
{
    int32_t status = 0;
    uint32_t count = 0xFFFFFFF0u;   // far more values than any buffer, and none follow
    return xdr_int(xdrs, &status) && xdr_u_int(xdrs, &count);
}

// The reply faults: a dropped reply (the call is carried out, nothing is sent) or undecodable bytes.
// True when the normal reply is to be sent.
bool replyFaults(struct svc_req* request, const char* procedure, uint32_t word)
{
    Faults& f = faults();
    // Drop is checked first, so when both faults are pending the drop is used up before any
    // garbage; each unit of a counter covers one reply.
    if (f.drop != 0) {
        --f.drop;
        logRequest("mdio", procedure, word, 0, "dropped");
        return false;
    }
    if (f.garbage != 0) {
        --f.garbage;
        logRequest("mdio", procedure, word, 0, "garbage");
        // The garbage reply is sent here, and FALSE is returned so the normal reply is not sent as
        // well.
        svc_sendreply(request->rq_xprt, reinterpret_cast<xdrproc_t>(garbageEncoder), nullptr);
        return false;
    }
    return true;
}

void setData(MDIO_Read_Result* result, const std::vector<uint32_t>& values)
{
    std::vector<uint32_t> data = values;
    Faults& f = faults();
    // The fewer fault trims values from the end (never below none) and is used up by one reply;
    // each unit of extra appends one 0xDEAD. With three values, fewer 1 and extra 2, the client
    // gets two values, then two 0xDEAD.
    data.resize(f.fewer < data.size() ? data.size() - f.fewer : 0);
    f.fewer = 0;
    for (; f.extra != 0; --f.extra) {
        data.push_back(0xDEAD);
    }
    result->data.data_len = static_cast<u_int>(data.size());
    // One element more than needed, so an empty list still gets an allocation.
    result->data.data_val = static_cast<u_int*>(std::malloc(sizeof(u_int) * (data.size() + 1)));
    if (!data.empty()) {
        std::memcpy(result->data.data_val, data.data(), sizeof(u_int) * data.size());
    }
}

bool_t finishRead(Call& call, uint32_t proc, const char* procedure, uint32_t word, std::vector<uint32_t> values,
                  MDIO_Read_Result* result, struct svc_req* request)
{
    // A replayed call returns the data stored by the first call. A new call records its values
    // before the reply faults run, so if that reply is dropped or garbled, the client's repeat is
    // answered from the record.
    if (call.cached) {
        values = call.session->lastData;
    } else {
        remember(call, proc, word, call.status, 0, values);
    }
    result->status = call.status;
    // A failed call sends no values, though an extra fault still appends to the empty list.
    setData(result, call.status == 0 ? values : std::vector<uint32_t>{});
    if (!replyFaults(request, procedure, word)) {
        return FALSE;
    }
    logRequest("mdio", procedure, word, call.status, call.cached ? "cached" : "");
    return TRUE;
}

bool_t finishSimple(Call& call, uint32_t proc, const char* procedure, uint32_t word, MDIO_Result* result,
                    struct svc_req* request)
{
    if (!call.cached) {
        remember(call, proc, word, call.status, 0, {});
    }
    // Simple replies always carry value 0; a replayed call answers status 0 with no PHY access.
    result->value = 0;
    result->status = call.status;
    if (!replyFaults(request, procedure, word)) {
        return FALSE;
    }
    logRequest("mdio", procedure, word, call.status, call.cached ? "cached" : "");
    return TRUE;
}

// Answers the unsupported status without looking up the session or applying any fault.
bool_t unsupported(const char* procedure, uint32_t word, int* status)
{
    pollControl();
    *status = StatusUnsupported;
    logRequest("mdio", procedure, word, *status);
    return TRUE;
}

uint32_t readMac(uint32_t address)
{
    return kvsim::model().read32(address);
}

void writeMac(uint32_t address, uint32_t value)
{
    kvsim::model().write32(address, value);
}

// Reads of an address list, one value per address.
bool_t readList(const MDIO_Read_Param& arg, MDIO_Read_Result* result, struct svc_req* request, uint32_t proc,
                const char* procedure, uint32_t (*readOne)(uint32_t))
{
    *result = MDIO_Read_Result{};
    Call call = admit(proc, arg.session);
    std::vector<uint32_t> values;
    if (call.status == 0 && !call.cached) {
        for (u_int i = 0; i < arg.addresses.addresses_len; ++i) {
            values.push_back(readOne(arg.addresses.addresses_val[i]));
        }
        // Only 32-bit MAC reads move the session's current address, to the last address read;
        // clause-45 reads and replayed calls leave it alone. For example, reading {0x100, 0x104}
        // leaves it at 0x104.
        if (readOne == &readMac && arg.addresses.addresses_len != 0) {
            call.session->current32 = arg.addresses.addresses_val[arg.addresses.addresses_len - 1];
        }
    }
    return finishRead(call, proc, procedure, arg.session, values, result, request);
}

bool_t writeList(const MDIO_Write_Param& arg, MDIO_Result* result, struct svc_req* request, uint32_t proc,
                 const char* procedure, void (*writeOne)(uint32_t, uint32_t))
{
    *result = MDIO_Result{};
    Call call = admit(proc, arg.session);
    if (call.status == 0 && !call.cached) {
        // Lists of different lengths write nothing and fail with the invalid status, which is not
        // remembered.
        if (arg.values.values_len != arg.addresses.addresses_len) {
            call.status = StatusInvalid;
        } else {
            for (u_int i = 0; i < arg.addresses.addresses_len; ++i) {
                writeOne(arg.addresses.addresses_val[i], arg.values.values_val[i]);
            }
            if (writeOne == &writeMac && arg.addresses.addresses_len != 0) {
                call.session->current32 = arg.addresses.addresses_val[arg.addresses.addresses_len - 1];
            }
        }
    }
    return finishSimple(call, proc, procedure, arg.session, result, request);
}

// The pre-increment and current-address forms work on the address of the session's last 32-bit
// access; a pre-increment steps it by one register (4 bytes) first.
bool_t readAddressless(const MDIO_Read_Param_No_Addr& arg, MDIO_Read_Result_Single* result, struct svc_req* request,
                       uint32_t proc, const char* procedure, uint32_t step)
{
    *result = MDIO_Read_Result_Single{};
    // The single read goes through finishRead on a list result so the cache and reply faults apply
    // as they do for list reads. The first value is then copied out and the list freed.
    MDIO_Read_Result list{};
    Call call = admit(proc, arg.session);
    std::vector<uint32_t> values;
    if (call.status == 0 && !call.cached) {
        // step is 4 for the pre-increment forms and 0 for the current-address forms. After a MAC
        // read ending at 0x104, a pre-increment read reads 0x108 and a current-address read reads
        // 0x104; a replayed call does not step again.
        call.session->current32 += step;
        values.push_back(readMac(call.session->current32));
    }
    bool_t sent = finishRead(call, proc, procedure, arg.session, values, &list, request);
    result->status = list.status;
    // A failed call, or a fewer fault that removes the value, gives value 0; any extra values
    // beyond the first are dropped.
    result->value = list.data.data_len != 0 ? list.data.data_val[0] : 0;
    std::free(list.data.data_val);
    return sent;
}

bool_t writeAddressless(const MDIO_Write_Param_No_Addr& arg, MDIO_Result* result, struct svc_req* request,
                        uint32_t proc, const char* procedure, uint32_t step)
{
    *result = MDIO_Result{};
    Call call = admit(proc, arg.session);
    if (call.status == 0 && !call.cached) {
        call.session->current32 += step;
        writeMac(call.session->current32, arg.value);
    }
    return finishSimple(call, proc, procedure, arg.session, result, request);
}

// Alternating runs of writes and reads, starting with writes, in one frame form.
bool_t mixedBlock(const MDIO_Mixed_Param& arg, MDIO_Read_Result* result, struct svc_req* request, uint32_t proc,
                  const char* procedure, uint32_t (*readOne)(uint32_t), void (*writeOne)(uint32_t, uint32_t))
{
    *result = MDIO_Read_Result{};
    Call call = admit(proc, arg.session);
    std::vector<uint32_t> values;
    if (call.status == 0 && !call.cached) {
        // On a misfit, runMixedBlock returns -22 after carrying out the runs before it. finishRead
        // then sends no values, and the call is not remembered. Mixed blocks never move the
        // session's current address.
        call.status = runMixedBlock(arg, readOne, writeOne, values);
    }
    return finishRead(call, proc, procedure, arg.session, values, result, request);
}

}  // namespace

extern "C" {

// These use the clause-45 accessors; the kvext32 forms below use the 32-bit MAC accessors on the
// same paths.
bool_t mdio_read_1_svc(MDIO_Read_Param arg, MDIO_Read_Result* result, struct svc_req* request)
{
    return readList(arg, result, request, MDIO_READ, "mdio_read", &readWord);
}

bool_t mdio_write_1_svc(MDIO_Write_Param arg, MDIO_Result* result, struct svc_req* request)
{
    return writeList(arg, result, request, MDIO_WRITE, "mdio_write", &writeWord);
}

bool_t mdio_read_c22_kvext32_1_svc(MDIO_Read_Param arg, MDIO_Read_Result* result, struct svc_req* request)
{
    return readList(arg, result, request, MDIO_READ_C22_KVEXT32, "mdio_read_c22_kvext32", &readMac);
}

bool_t mdio_write_c22_kvext32_1_svc(MDIO_Write_Param arg, MDIO_Result* result, struct svc_req* request)
{
    return writeList(arg, result, request, MDIO_WRITE_C22_KVEXT32, "mdio_write_c22_kvext32", &writeMac);
}

bool_t mdio_read_preinc_c22_kvext32_1_svc(MDIO_Read_Param_No_Addr arg, MDIO_Read_Result_Single* result,
                                          struct svc_req* request)
{
    return readAddressless(arg, result, request, MDIO_READ_PREINC_C22_KVEXT32, "mdio_read_preinc_c22_kvext32", 4);
}

bool_t mdio_write_preinc_c22_kvext32_1_svc(MDIO_Write_Param_No_Addr arg, MDIO_Result* result, struct svc_req* request)
{
    return writeAddressless(arg, result, request, MDIO_WRITE_PREINC_C22_KVEXT32, "mdio_write_preinc_c22_kvext32", 4);
}

bool_t mdio_read_curraddr_c22_kvext32_1_svc(MDIO_Read_Param_No_Addr arg, MDIO_Read_Result_Single* result,
                                            struct svc_req* request)
{
    return readAddressless(arg, result, request, MDIO_READ_CURRADDR_C22_KVEXT32, "mdio_read_curraddr_c22_kvext32", 0);
}

bool_t mdio_write_curraddr_c22_kvext32_1_svc(MDIO_Write_Param_No_Addr arg, MDIO_Result* result,
                                             struct svc_req* request)
{
    return writeAddressless(arg, result, request, MDIO_WRITE_CURRADDR_C22_KVEXT32, "mdio_write_curraddr_c22_kvext32",
                            0);
}

bool_t mdio_mixedblock_1_svc(MDIO_Mixed_Param arg, MDIO_Read_Result* result, struct svc_req* request)
{
    return mixedBlock(arg, result, request, MDIO_MIXEDBLOCK, "mdio_mixedblock", &readWord, &writeWord);
}

bool_t mdio_mixedblock_c22_kvext32_1_svc(MDIO_Mixed_Param arg, MDIO_Read_Result* result, struct svc_req* request)
{
    return mixedBlock(arg, result, request, MDIO_MIXEDBLOCK_C22_KVEXT32, "mdio_mixedblock_c22_kvext32", &readMac,
                      &writeMac);
}

bool_t mdio_flushport_1_svc(MDIO_FlushPort_Param arg, MDIO_Result* result, struct svc_req* request)
{
    *result = MDIO_Result{};
    // Flush and single-wire do nothing to the model, but they still pass through admit, the cache
    // and the reply faults.
    Call call = admit(MDIO_FLUSHPORT, arg.session);
    return finishSimple(call, MDIO_FLUSHPORT, "mdio_flushport", arg.session, result, request);
}

bool_t mdio_singlewire_1_svc(Simple_Param arg, MDIO_Result* result, struct svc_req* request)
{
    *result = MDIO_Result{};
    Call call = admit(MDIO_SINGLEWIRE, arg.session);
    return finishSimple(call, MDIO_SINGLEWIRE, "mdio_singlewire", arg.session, result, request);
}

bool_t mdio_setpreamblecount_1_svc(Simple_Param arg, Simple_Result* result, struct svc_req*)
{
    pollControl();
    *result = Simple_Result{};
    // Only the session is checked; the value is echoed back without admit's faults or cache.
    result->status = sessionOf(arg.session) == nullptr ? StatusBadSession : 0;
    result->value = static_cast<int>(arg.value);
    logRequest("mdio", "mdio_setpreamblecount", arg.session, result->status);
    return TRUE;
}

// Clause 22 and the interrupt procedures: not served by this board.
bool_t mdio_interruptrequest_1_svc(MDIO_InterruptRequest_Param a, MDIO_Result* r, struct svc_req*)
{
    *r = MDIO_Result{};
    return unsupported("mdio_interruptrequest", a.session, &r->status);
}
bool_t mdio_interruptwait_1_svc(Simple_Param a, MDIO_Result* r, struct svc_req*)
{
    *r = MDIO_Result{};
    return unsupported("mdio_interruptwait", a.session, &r->status);
}
bool_t mdio_interruptprocessed_1_svc(MDIO_InterruptProcessed_Param a, MDIO_Result* r, struct svc_req*)
{
    *r = MDIO_Result{};
    return unsupported("mdio_interruptprocessed", a.session, &r->status);
}
bool_t mdio_interrutprelease_1_svc(Simple_Param a, MDIO_Result* r, struct svc_req*)
{
    *r = MDIO_Result{};
    return unsupported("mdio_interrutprelease", a.session, &r->status);
}
bool_t mdio_read_c22_1_svc(MDIO_Read_Param a, MDIO_Read_Result* r, struct svc_req*)
{
    *r = MDIO_Read_Result{};
    return unsupported("mdio_read_c22", a.session, &r->status);
}
bool_t mdio_write_c22_1_svc(MDIO_Write_Param a, MDIO_Result* r, struct svc_req*)
{
    *r = MDIO_Result{};
    return unsupported("mdio_write_c22", a.session, &r->status);
}
bool_t mdio_mixedblock_c22_1_svc(MDIO_Mixed_Param a, MDIO_Read_Result* r, struct svc_req*)
{
    *r = MDIO_Read_Result{};
    return unsupported("mdio_mixedblock_c22", a.session, &r->status);
}


}  // extern "C"
