// What the board's own services (GPIO, JTAG, ADC, thermal) share: admission of a call, the armed
// faults and the request log line.
#include "board_server.h"

namespace boardsim {

namespace {

// A reply with no result bytes: every reply record is longer, so the client cannot decode it.
bool_t cutShort(XDR*, void*)
{
    return TRUE;
}

}  // namespace

void sendCutShort(struct svc_req* request)
{
    svc_sendreply(request->rq_xprt, reinterpret_cast<xdrproc_t>(cutShort), nullptr);
}

int admitService(const char* program, uint32_t word)
{
    pollControl();
    if (sessionOf(word) == nullptr) {
        return StatusBadSession;
    }
    ServiceFaults& f = serviceFaults(program);
    if (f.statusCount == 0) {
        return 0;
    }
    --f.statusCount;
    return f.status;
}

bool_t finishService(struct svc_req* request, const char* program, const char* procedure, uint32_t word, int status,
                     const std::string& note)
{
    ServiceFaults& f = serviceFaults(program);
    if (f.garbage != 0) {
        --f.garbage;
        logRequest(program, procedure, word, status, "garbage");
        sendCutShort(request);
        return FALSE;
    }
    logRequest(program, procedure, word, status, note.c_str());
    return TRUE;
}

}  // namespace boardsim
