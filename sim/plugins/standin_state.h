// What a stand-in plug-in keeps in memory, as a real plug-in does: the failure record, the adapters
// it found at initialisation, the device parameters, the default adapter and the server list it
// handed out. The chip itself (registers, knobs, trace) lives in the model.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace standin {

// The family-specific part besides the exported set; each family's build of standin.cpp defines it.
struct FamilyInfo {
    const char* adapterKnob;      // knob with the comma-separated adapter names
    const char* adapterDefault;   // the names when the knob is unset
};
extern const FamilyInfo family;

constexpr uint32_t NoAdapter = 0xFFFFFFFF;

// Failure record: a failure sets code and text (text may be absent); HW_Initialize clears the code.
void recordFailure(int code, const std::string& text);
void recordFailureWithoutText(int code);
void clearFailureCode();
int failureCode();
const char* failureText();   // nullptr when the last failure had no text
// Applies the knob "fail.<call>" when it is set: records its code and text and returns true.
bool injectFailure(const char* call);
// An exception stopped at an export is recorded as a failure like any other.
void recordException(const char* what) noexcept;

// Adapters: a snapshot of the family's adapter knob, taken at HW_Initialize (or at first use), so
// the names handed out stay valid while a device is open.
void loadAdapters();
const std::vector<std::string>& adapters();
bool adapterExists(uint32_t adapter);        // records "Adapter <n> does not exist" when not
uint32_t deviceNumber(const char* name);     // NoAdapter and a failure record when unknown
int openAdapter(uint32_t adapter);
char** deviceList();                         // rebuilt on each call, owned by the plug-in
const char* deviceName(uint32_t adapter);    // nullptr past the end or with knob null.HW_Device
int setDefaultAdapter(uint32_t adapter);
uint32_t defaultAdapter();

void setParameter(uint32_t adapter, uint32_t id, uint32_t value);
uint32_t getParameter(uint32_t adapter, uint32_t id);   // 0xFFFFFFFF when never set

// Target servers (TCP): fills the plug-in-owned lists from knob "tcp.servers".
int updateServers(int* count, char*** names, char*** addresses);
// Handle 1 + index of the server with this address; 0 and a failure record when refused or unknown.
int openServer(const char* address, int* handle);

// A text argument or result as the trace shows it: in double quotes, or null.
std::string quoted(const char* text);

// Runs an export's body; an exception ends as a failure record and the fallback result.
template <typename Result, typename Body>
Result guarded(Result fallback, Body body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        recordException(e.what());
    } catch (...) {
        recordException(nullptr);
    }
    return fallback;
}

template <typename Body>
void guardedVoid(Body body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        recordException(e.what());
    } catch (...) {
        recordException(nullptr);
    }
}

}  // namespace standin
