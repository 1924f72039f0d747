// eFuse configuration files: whatever a file holds, a parse never crashes, fills only the 192 entries,
// and every entry it fills holds exactly the value its line spells (checked against a second, plain
// reading of the same text), so a burn can never take bits that the file did not ask for.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_memfile.h"
#include "kv/efuse.h"
#include "kv/status.h"

namespace {

std::vector<std::string> linesOf(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        line += static_cast<char>(data[i]);
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : line) {
        if (c == '\0') {
            break;   // the parsers see a line as a C string
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        out.push_back(word);
    }
    return out;
}

// What a parsed ".mem" data line must have given: its first four words as the bytes 0..3.
bool spelledDword(const std::string& line, uint32_t* value)
{
    std::vector<std::string> w = words(line);
    if (w.size() < 4) {
        return false;
    }
    *value = 0;
    for (int i = 0; i < 4; ++i) {
        if (w[i].size() > 2) {
            return false;
        }
        *value |= static_cast<uint32_t>(std::stoul(w[i], nullptr, 16)) << (8 * i);
    }
    return true;
}

void checkMem(const std::vector<std::string>& lines, const EfuseMemEntry* entries)
{
    std::string first = lines[0].substr(1);
    size_t digits = 0;
    while (digits < first.size() && std::isdigit(static_cast<unsigned char>(first[digits]))) {
        ++digits;
    }
    uint32_t index = static_cast<uint32_t>(std::stoull("0" + first.substr(0, digits)));
    for (size_t n = 1; n < lines.size(); ++n, ++index) {
        uint32_t value = 0;
        if (!spelledDword(lines[n], &value) || entries[index].value != value || entries[index].mask != 0xFFFFFFFFu) {
            std::abort();
        }
    }
}

void checkMask(const std::vector<std::string>& lines, const EfuseMaskEntry* entries)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        std::vector<std::string> w = words(lines[n]);
        if (w.size() != 2 || entries[n].value != std::stoull(w[0], nullptr, 0) ||
            entries[n].mask != std::stoull(w[1], nullptr, 0)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("kvfuzz-efuse");
    file.write(data, size);
    const char* const path = file.path();
    const std::vector<std::string> lines = linesOf(data, size);

    EfuseMemEntry mem[EfuseDwords + 1] = {};
    mem[EfuseDwords] = {0xA5A5A5A5, 0x5A5A5A5A};   // a guard past the array
    int status = efuseMemFileParse(path, mem);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    if (status == StatusOk) {
        checkMem(lines, mem);
    }
    EfuseMaskEntry mask[EfuseDwords + 1] = {};
    mask[EfuseDwords] = {0xA5A5A5A5, 0x5A5A5A5A};
    status = efuseMaskFileParse(path, mask);
    if (status != StatusOk && status != StatusBadArgument) {
        std::abort();
    }
    if (status == StatusOk) {
        checkMask(lines, mask);
    }
    if (mem[EfuseDwords].value != 0xA5A5A5A5 || mask[EfuseDwords].value != 0xA5A5A5A5) {
        std::abort();
    }
    return 0;
}
