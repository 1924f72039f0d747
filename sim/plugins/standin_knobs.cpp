/*
 * Splits knob values into lists, target servers and failure injections, with no access to the
 * model. parseServers is built on parseList, cutting each item at its first '='. parseInjection
 * reads a decimal code before the first ':'; a value it cannot fully read still turns into a
 * failure, with code 1 and the whole value as text.
 */
#include "standin_knobs.h"

#include <charconv>

namespace standin {

// Only the exact text "none" is the empty list. Example: "a,,b," gives {"a", "b"}, and "" gives
// {}.
std::vector<std::string> parseList(std::string_view text) {
    std::vector<std::string> items;
    if (text == "none") {
        return items;
    }
    while (true) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        if (!item.empty()) {
            items.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::vector<Server> parseServers(std::string_view text) {
    std::vector<Server> servers;
    for (const std::string& item : parseList(text)) {
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            servers.push_back({item, item});
        } else {
            // The split is at the first '=', so "x=a=b" is name "x", address "a=b".
            servers.push_back({item.substr(0, equals), item.substr(equals + 1)});
        }
    }
    return servers;
}

Injection parseInjection(std::string_view value) {
    Injection injection;
    size_t colon = value.find(':');
    std::string_view code = value.substr(0, colon);
    int number = 0;
    const char* end = code.data() + code.size();
    // The whole code must be read: "5:oops" gives code 5 with text "oops", "5:" gives code 5 with
    // empty text, while "5x", "+5", "" or an int overflow take the fallback below.
    auto [stop, error] = std::from_chars(code.data(), end, number);
    if (code.empty() || error != std::errc() || stop != end) {
        injection.code = 1;
        injection.hasText = true;
        injection.text = std::string(value);
        return injection;
    }
    injection.code = number;
    if (colon != std::string_view::npos) {
        injection.hasText = true;
        injection.text = std::string(value.substr(colon + 1));
    }
    return injection;
}

}  // namespace standin
