/*
 * Keeps one plug-in's memory in a single State object that every function here reads and changes.
 * It holds the failure record, the adapter names and the server names. Failures come from the
 * calls themselves or are injected through "fail.<call>" knobs, read by parseInjection. Adapter
 * names are a lazy snapshot of the family's knob. deviceList and updateServers hand out char*
 * arrays that point into strings held in State, so those arrays stay usable only until the strings
 * are replaced.
 */
#include "standin_state.h"

#include <kvsim/model.h>

#include <map>
#include <utility>

#include "standin_knobs.h"

namespace standin {
namespace {

struct State {
    int failCode = 0;
    bool failHasText = false;
    std::string failText;

    bool adaptersLoaded = false;
    std::vector<std::string> adapters;
    // Cleared in loadAdapters whenever the names change, so it never keeps pointers into replaced
    // strings.
    std::vector<char*> deviceList;   // HW_DeviceList's array, null-terminated
    uint32_t defaultAdapter = 0;
    // Keyed by (adapter, id), with no check that the adapter exists.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> parameters;

    std::vector<Server> servers;      // updateServerList's lists point into these
    std::vector<char*> serverNames;
    std::vector<char*> serverAddresses;
};

// Destroyed when the plug-in is unloaded, which frees every list handed out.
State state;

// Parses to one server named "kvsrv".
const char* const DefaultServers = "kvsrv=127.0.0.1";

}  // namespace

void recordFailure(int code, const std::string& text) {
    state.failCode = code;
    state.failHasText = true;
    state.failText = text;
}

void recordFailureWithoutText(int code) {
    state.failCode = code;
    state.failHasText = false;
    state.failText.clear();
}

// Text and hasText stay as they were, so failureText can still return the last failure's text.
void clearFailureCode() {
    state.failCode = 0;
}

int failureCode() {
    return state.failCode;
}

const char* failureText() {
    return state.failHasText ? state.failText.c_str() : nullptr;
}

// Whether the knob is present decides, not its value. An empty value still fails the call with
// code 1 and empty text.
bool injectFailure(const char* call) {
    std::string knob = std::string("fail.") + call;
    kvsim::Chip& chip = kvsim::model();
    if (!chip.hasKnob(knob)) {
        return false;
    }
    Injection injection = parseInjection(chip.knob(knob));
    if (injection.hasText) {
        recordFailure(injection.code, injection.text);
    } else {
        recordFailureWithoutText(injection.code);
    }
    return true;
}

void recordException(const char* what) noexcept {
    state.failCode = 1;
    state.failHasText = true;
    try {
        state.failText = std::string("Internal error: ") + (what ? what : "unknown exception");
    } catch (...) {
        // If building the text threw, failText keeps its old content, but it is hidden because
        // hasText is false.
        state.failHasText = false;   // no memory for the text; the code still tells
    }
}

void loadAdapters() {
    // The knob is read on every call, so HW_Initialize picks up changes made since the last load.
    std::vector<std::string> names = parseList(kvsim::model().knob(family.adapterKnob, family.adapterDefault));
    // Keep the old names (and so the pointers handed out) when nothing changed.
    if (!state.adaptersLoaded || names != state.adapters) {
        state.adapters = std::move(names);
        state.deviceList.clear();
    }
    state.adaptersLoaded = true;
}

const std::vector<std::string>& adapters() {
    if (!state.adaptersLoaded) {
        loadAdapters();
    }
    return state.adapters;
}

bool adapterExists(uint32_t adapter) {
    if (adapter < adapters().size()) {
        return true;
    }
    recordFailure(1, "Adapter " + std::to_string(adapter) + " does not exist");
    return false;
}

// An injected failure wins over the lookup. A null name matches nothing and is reported as "Device
// '' not found". With duplicate names, the first index is returned.
uint32_t deviceNumber(const char* name) {
    if (injectFailure("HW_DeviceNumber")) {
        return NoAdapter;
    }
    const std::vector<std::string>& names = adapters();
    for (size_t i = 0; name && i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<uint32_t>(i);
        }
    }
    recordFailure(1, std::string("Device '") + (name ? name : "") + "' not found");
    return NoAdapter;
}

int openAdapter(uint32_t adapter) {
    if (injectFailure("HW_OpenAdapter")) {
        return 0;
    }
    return adapterExists(adapter) ? 1 : 0;
}

// Rebuilt on each call. Example: adapters {"a","b"} give {a, b, nullptr}. The previous array is
// invalid after the next call.
char** deviceList() {
    adapters();
    state.deviceList.clear();
    for (std::string& name : state.adapters) {
        state.deviceList.push_back(name.data());
    }
    state.deviceList.push_back(nullptr);
    return state.deviceList.data();
}

const char* deviceName(uint32_t adapter) {
    // Any nonzero value forces nullptr for every index.
    if (kvsim::model().knobNumber("null.HW_Device", 0) != 0) {
        return nullptr;
    }
    const std::vector<std::string>& names = adapters();
    return adapter < names.size() ? names[adapter].c_str() : nullptr;
}

int setDefaultAdapter(uint32_t adapter) {
    if (!adapterExists(adapter)) {
        return 0;
    }
    state.defaultAdapter = adapter;
    return 1;
}

uint32_t defaultAdapter() {
    return state.defaultAdapter;
}

void setParameter(uint32_t adapter, uint32_t id, uint32_t value) {
    state.parameters[{adapter, id}] = value;
}

uint32_t getParameter(uint32_t adapter, uint32_t id) {
    auto found = state.parameters.find({adapter, id});
    // A stored 0xFFFFFFFF reads the same as a value that was never set.
    return found == state.parameters.end() ? 0xFFFFFFFF : found->second;
}

int updateServers(int* count, char*** names, char*** addresses) {
    // Every non-null output is cleared, so a failing caller never sees pointers from an earlier
    // call.
    auto fail = [&] {
        if (count) {
            *count = 0;
        }
        if (names) {
            *names = nullptr;
        }
        if (addresses) {
            *addresses = nullptr;
        }
        return 0;
    };
    if (injectFailure("updateServerList")) {
        return fail();
    }
    if (!count || !names || !addresses) {
        recordFailure(1, "updateServerList needs its three outputs");
        return fail();
    }
    // Replacing servers invalidates the arrays handed out by the previous call.
    state.servers = parseServers(kvsim::model().knob("tcp.servers", DefaultServers));
    state.serverNames.clear();
    state.serverAddresses.clear();
    for (Server& server : state.servers) {
        state.serverNames.push_back(server.name.data());
        state.serverAddresses.push_back(server.address.data());
    }
    // The count excludes the terminators. Example: "a=x,b" gives count 2, names {a, b, null} and
    // addresses {x, b, null}.
    state.serverNames.push_back(nullptr);
    state.serverAddresses.push_back(nullptr);
    *count = static_cast<int>(state.servers.size());
    *names = state.serverNames.data();
    *addresses = state.serverAddresses.data();
    return 1;
}

int openServer(const char* address, int* handle) {
    if (!address || !handle) {
        recordFailure(1, "OpenTargetServer needs an address and a handle");
        return 0;
    }
    kvsim::Chip& chip = kvsim::model();
    // The refusal is checked before the lookup, so it wins even for an address that is listed.
    if (chip.hasKnob("tcp.refuse") && chip.knob("tcp.refuse") == address) {
        recordFailure(1, std::string("Server ") + address + " refused the connection");
        return 0;
    }
    // The knob is parsed again here, not taken from state.servers, so handles follow the current
    // knob. Handle 1 is the first server, so a success never gives 0, and duplicate addresses give
    // the first match.
    std::vector<Server> servers = parseServers(chip.knob("tcp.servers", DefaultServers));
    for (size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].address == address) {
            *handle = static_cast<int>(i + 1);
            return 1;
        }
    }
    recordFailure(1, std::string("Server ") + address + " not found");
    return 0;
}

std::string quoted(const char* text) {
    // Embedded quotes are not escaped.
    return text ? std::string("\"") + text + "\"" : std::string("null");
}

}  // namespace standin
