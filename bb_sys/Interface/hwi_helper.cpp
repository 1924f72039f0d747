/*
 * Text helpers for device names and a sleep used between retries. splitBoardSNPort is the parser
 * for "board:port" names: it upper-cases the name and throws Exceptions::InvalidName for any text
 * that does not hold exactly one colon followed by a number.
 */
#include "hwi_helper.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "exceptions.h"

namespace Beaglebone::HWIHelper {

void str_to_upper(std::string& text)
{
    for (char& c : text) {
        // The cast to unsigned char keeps negative char values out of toupper, where they are
        // undefined.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
}

void str_to_lower(std::string& text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
}

bool start_with(const std::string& text, const std::string& prefix)
{
    // compare stops at the end of a shorter text, so the size test is what rejects a text that is
    // only the start of the prefix.
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

void mSleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<std::string> split(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    size_t start = 0;
    while (true) {
        // An empty delimiter yields the whole text as one piece.
        size_t found = delimiter.empty() ? std::string::npos : text.find(delimiter, start);
        size_t end = found == std::string::npos ? text.size() : found;
        // Empty runs between adjacent delimiters are skipped. For example, "a  b" split on " "
        // gives "a" and "b".
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
        if (start >= text.size()) {
            return pieces;
        }
    }
}

void splitBoardSNPort(const std::string& deviceName, std::string& board, int& port)
{
    std::string name = deviceName;
    str_to_upper(name);
    size_t colon = name.find(':');
    // Exactly one colon is allowed. For example, "bb:1:2" or "bb1" throws.
    if (colon == std::string::npos || name.find(':', colon + 1) != std::string::npos) {
        throw Exceptions::InvalidName(name);
    }
    std::string portText = name.substr(colon + 1);
    if (portText.empty()) {
        throw Exceptions::InvalidName(name);
    }
    int value = 0;
    try {
        // stoi reads a leading number and ignores what follows, so "BB1:12X" gives port 12. Text
        // with no number, or one out of range, throws InvalidName. For example, "bb1:5" gives
        // board "BB1" and port 5.
        value = std::stoi(portText);
    } catch (const std::exception&) {
        std::fprintf(stderr, "Invalid port\n");
        throw Exceptions::InvalidName(name);
    }
    board = name.substr(0, colon);
    port = value;
}

}  // namespace Beaglebone::HWIHelper
