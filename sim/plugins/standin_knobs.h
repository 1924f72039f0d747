// Parsers of the knob values that configure the stand-in plug-ins. Pure text work, no model, so the
// fuzz target and the plug-ins share them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// "a,b,c" -> {"a", "b", "c"}. Empty items are dropped; the single word "none" is the empty list.
std::vector<std::string> parseList(std::string_view text);

struct Server {
    std::string name;
    std::string address;
};

// "name=address,name=address": a target-server list. An item without '=' is a server whose name is
// its address; "none" is the empty list.
std::vector<Server> parseServers(std::string_view text);

// The value of a "fail.CALL" knob: "CODE:TEXT", or "CODE" alone for a failure without text. A CODE
// that is no decimal int still fails the call, with code 1 and the whole value as text.
struct Injection {
    int code = 1;
    bool hasText = false;
    std::string text;
};
Injection parseInjection(std::string_view value);

}  // namespace standin
