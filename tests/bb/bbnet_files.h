// What a test program that bbnet.py runs reads of its private network: the run folder, the boards and
// their addresses, each board's call log and its model's trace, and the board's control file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bbnet {

inline std::string run()
{
    const char* r = std::getenv("KVBB_RUN");
    return r ? r : "";
}

// Board name -> address.
inline std::map<std::string, std::string> boards()
{
    std::map<std::string, std::string> out;
    std::istringstream in(std::getenv("KVBB_BOARDS") ? std::getenv("KVBB_BOARDS") : "");
    std::string item;
    while (in >> item) {
        out[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
    }
    return out;
}

inline void control(const std::string& board, const std::string& line)
{
    std::ofstream(run() + "/" + board + "/control", std::ios::app) << line << "\n";
}

// Empties every board's call log.
inline void clearLogs()
{
    for (auto& [name, address] : boards()) {
        std::ofstream(run() + "/" + name + "/log", std::ios::trunc);
    }
}

struct LogLine {
    long long ms;
    std::string program;
    std::string procedure;
    uint32_t word;
    int status;
    std::string note;
};

// The board's calls, all or those of one procedure.
inline std::vector<LogLine> log(const std::string& board, const std::string& procedure = "")
{
    std::vector<LogLine> lines;
    std::ifstream in(run() + "/" + board + "/log");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        LogLine l{};
        std::string word;
        std::string status;
        fields >> l.ms >> l.program >> l.procedure >> word >> status >> l.note;
        l.word = static_cast<uint32_t>(std::stoul(word.substr(5), nullptr, 16));
        l.status = std::stoi(status.substr(7));
        if (procedure.empty() || l.procedure == procedure) {
            lines.push_back(l);
        }
    }
    return lines;
}

// The board's model says in the board's log, once, that it could not write its trace, and traces
// nothing more until the board starts again (bbnet marks each start there).
inline std::string traceCut(const std::string& board)
{
    std::ifstream in(run() + "/" + board + "/kvboard.log");
    std::string line;
    std::string cut;
    while (std::getline(in, line)) {
        if (line == "bbnet: starting board " + board) {
            cut.clear();
        } else if (cut.empty() && line.rfind("kvsim: cannot write trace file ", 0) == 0) {
            cut = line;
        }
    }
    return cut;
}

// The lines of the board's model trace that hold the text. A trace cut since the board started fails
// the case rather than let a check such as "no VIOLATION" pass on what was never written.
inline std::vector<std::string> traceLines(const std::string& board, const std::string& text)
{
    const std::string cut = traceCut(board);
    if (!cut.empty()) {
        throw std::runtime_error("the trace of board " + board + " is incomplete: " + cut);
    }
    std::vector<std::string> lines;
    std::ifstream in(run() + "/" + board + "/trace");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace bbnet
