// The fault controls: commands appended to the control file, each applied once.
//   slow MS [COUNT]        hold MDIO replies MS ms (the next COUNT, or all while set; slow 0 ends it)
//   status CODE COUNT      answer the next COUNT MDIO calls with CODE
//   openstatus CODE COUNT  answer the next COUNT session opens with CODE
//   pingstatus CODE COUNT  answer the next COUNT validation pings with CODE
//   pinggarbage COUNT      answer the next COUNT validation pings with bytes that do not decode
//   drop COUNT             send no reply to the next COUNT MDIO calls (they are carried out)
//   extra COUNT            the next MDIO read reply carries COUNT values more than asked for
//   short COUNT            the next MDIO read reply carries COUNT values fewer (none when COUNT covers all)
//   garbage COUNT          the next COUNT MDIO replies are bytes that do not decode
//   sessionbase ID         the next session id handed out (ids run 0-255 and wrap)
// and for the board's own services, PROGRAM one of gpio, jtag, adc, thermal:
//   PROGRAM status CODE COUNT   answer its next COUNT calls with CODE
//   PROGRAM extra COUNT         its next list reply carries COUNT elements more
//   PROGRAM short COUNT         its next list reply carries COUNT elements fewer
//   PROGRAM garbage COUNT       its next COUNT replies are cut short (no result bytes)
//   PROGRAM SETTING A [B]       a setting of that service (adc level CHANNEL VALUE)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "board_server.h"

namespace boardsim {

namespace {

Faults theFaults;
std::map<std::string, ServiceFaults> theServiceFaults;
std::streamoff controlRead = 0;

bool isService(const std::string& word)
{
    return word == "gpio" || word == "jtag" || word == "adc" || word == "thermal";
}

// "PROGRAM WHAT A [B]": a fault or a setting of one of the board's own services.
bool applyService(const std::string& program, std::istringstream& in)
{
    std::string what;
    long a = 0;
    long b = 0;
    if (!(in >> what >> a)) {
        return false;
    }
    bool hasB = static_cast<bool>(in >> b);
    ServiceFaults& f = theServiceFaults[program];
    if (what == "status" && hasB) {
        f.status = static_cast<int>(a);
        f.statusCount = static_cast<unsigned>(b);
    } else if (what == "extra") {
        f.extra = static_cast<unsigned>(a);
    } else if (what == "short") {
        f.fewer = static_cast<unsigned>(a);
    } else if (what == "garbage") {
        f.garbage = static_cast<unsigned>(a);
    } else {
        return applyServiceSetting(program, what, a, b);
    }
    return true;
}

void apply(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    long a = 0;
    long b = 0;
    if (!(in >> word)) {
        return;
    }
    if (isService(word)) {
        if (!applyService(word, in)) {
            std::fprintf(stderr, "board: unknown control command '%s'\n", line.c_str());
        }
        return;
    }
    if (!(in >> a)) {
        return;
    }
    bool hasB = static_cast<bool>(in >> b);
    Faults& f = theFaults;
    if (word == "slow") {
        f.slowMs = static_cast<unsigned>(a);
        f.slowCount = hasB ? static_cast<unsigned>(b) : 0;
    } else if (word == "status") {
        f.status = static_cast<int>(a);
        f.statusCount = static_cast<unsigned>(b);
    } else if (word == "openstatus") {
        f.openStatus = static_cast<int>(a);
        f.openStatusCount = static_cast<unsigned>(b);
    } else if (word == "pingstatus") {
        f.pingStatus = static_cast<int>(a);
        f.pingStatusCount = static_cast<unsigned>(b);
    } else if (word == "pinggarbage") {
        f.pingGarbage = static_cast<unsigned>(a);
    } else if (word == "drop") {
        f.drop = static_cast<unsigned>(a);
    } else if (word == "extra") {
        f.extra = static_cast<unsigned>(a);
    } else if (word == "short") {
        f.fewer = static_cast<unsigned>(a);
    } else if (word == "garbage") {
        f.garbage = static_cast<unsigned>(a);
    } else if (word == "sessionbase") {
        f.nextId = static_cast<uint32_t>(a) & 0xFF;
    } else {
        std::fprintf(stderr, "board: unknown control command '%s'\n", line.c_str());
    }
}

}  // namespace

Faults& faults()
{
    return theFaults;
}

ServiceFaults& serviceFaults(const std::string& program)
{
    return theServiceFaults[program];
}

void pollControl()
{
    if (settings().control.empty()) {
        return;
    }
    struct stat info{};
    if (stat(settings().control.c_str(), &info) != 0 || info.st_size <= controlRead) {
        return;
    }
    std::ifstream file(settings().control);
    file.seekg(controlRead);
    std::string line;
    while (std::getline(file, line)) {
        if (file.eof()) {
            break;   // a line still being written; read it next time
        }
        controlRead = file.tellg();
        apply(line);
    }
}

int takeStatusFault()
{
    Faults& f = theFaults;
    if (f.statusCount == 0) {
        return 0;
    }
    --f.statusCount;
    return f.status;
}

void applySlow()
{
    Faults& f = theFaults;
    if (f.slowMs == 0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(f.slowMs));
    if (f.slowCount != 0 && --f.slowCount == 0) {
        f.slowMs = 0;
    }
}

}  // namespace boardsim
