// The walk over a ring snapshot or a whole binary log, oldest record first, and the decoding of each
// record into a line of text.
#include <cstring>
#include <cwchar>

#include "fwlog.h"

volatile sig_atomic_t fwLogStop = 0;

namespace {

constexpr unsigned SlotCount = 15;
constexpr uint32_t HeaderSize = 6;
constexpr uint32_t TimestampedHeaderSize = 10;
constexpr uint16_t IdIndexBits = 0x3FF;
constexpr uint16_t IdLongList = 0x400;
constexpr uint16_t IdTimestamp = 0x800;
constexpr uint8_t Filler = 0xFF;

// The argument values of the record being decoded, reused for every record: numbers zero-extended,
// text forms in their slot's buffer (a string argument is at most 255 bytes, so it always fits whole).
uint64_t slots[SlotCount];
char texts[SlotCount][256];

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24; }

void errorLine(FILE* out, uint16_t id, uint16_t tr, const char* what)
{
    std::fprintf(out, "ERROR parsing trace. ID 0x%04X / TR 0x%04X: %s\n", id, tr, what);
}

// Reads the entry's arguments of the record (length bytes) into the slots; false after the message.
bool fwLogParseArgs(const uint8_t* record, uint32_t length, uint32_t start, const FwLogMsgInfo& entry)
{
    const uint16_t id = le16(record + 4);
    const uint16_t tr = le16(record + 2);
    uint64_t i = start;   // offset from the record's start
    for (size_t k = 0; k < entry.args.size(); ++k) {
        const long type = entry.args[k];
        static constexpr uint32_t Sizes[] = {1, 2, 4, 1, 4, 6, 16};
        if (type < FwLogArgU8 || type > FwLogArgIpv6) {
            errorLine(stdout, id, tr, "unknown argument type");
            return false;
        }
        uint64_t n = Sizes[type];
        if (i + n > length) {
            errorLine(stdout, id, tr, "message overflow");
            return false;
        }
        const uint8_t* a = record + i;
        switch (type) {
        case FwLogArgU8:
            slots[k] = a[0];
            break;
        case FwLogArgU16:
            slots[k] = le16(a);
            break;
        case FwLogArgU32:
            slots[k] = le32(a);
            break;
        case FwLogArgString:
            n = 1 + static_cast<uint64_t>(a[0]);
            if (i + n > length) {
                errorLine(stdout, id, tr, "message overflow");
                return false;
            }
            std::memcpy(texts[k], a + 1, a[0]);
            texts[k][a[0]] = '\0';
            break;
        case FwLogArgIpv4:
            std::snprintf(texts[k], sizeof texts[k], "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
            break;
        case FwLogArgMac:
            std::snprintf(texts[k], sizeof texts[k], "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        default:
            std::snprintf(texts[k], sizeof texts[k], "%04X:%04X:%04X:%04X:%04X:%04X:%04X:%04X", le16(a), le16(a + 2),
                          le16(a + 4), le16(a + 6), le16(a + 8), le16(a + 10), le16(a + 12), le16(a + 14));
            break;
        }
        i += n;
    }
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The message: the entry's format, each conversion given its argument with the type it names. The
// format was checked against the argument types when the catalogue was loaded.
void fwLogPrintf(FILE* out, const char* fmt)
{
    size_t k = 0;
    const char* p = fmt;
    while (*p != '\0') {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr) {
            std::fputs(p, out);
            return;
        }
        std::fwrite(p, 1, static_cast<size_t>(percent - p), out);
        if (percent[1] == '%') {
            std::fputc('%', out);
            p = percent + 2;
            continue;
        }
        const char* q = percent + 1;
        while (*q != '\0' && std::strchr("-+ #0123456789.hl", *q) != nullptr) {
            ++q;
        }
        if (*q == '\0' || std::strchr("diouxXcs", *q) == nullptr || k >= SlotCount) {
            return;
        }
        char spec[300];
        const size_t specLength = static_cast<size_t>(q - percent) + 1;
        std::memcpy(spec, percent, specLength);
        spec[specLength] = '\0';
        const char* ell = std::strchr(spec, 'l');
        const int longs = ell == nullptr ? 0 : (ell[1] == 'l' ? 2 : 1);
        const bool isUnsigned = std::strchr("ouxX", *q) != nullptr;
        const uint64_t v = slots[k];
        if (*q == 's') {
            std::fprintf(out, spec, texts[k]);
        } else if (longs == 2) {
            isUnsigned ? std::fprintf(out, spec, static_cast<unsigned long long>(v)) : std::fprintf(out, spec, static_cast<long long>(v));
        } else if (longs == 1 && *q != 'c') {
            isUnsigned ? std::fprintf(out, spec, static_cast<unsigned long>(v)) : std::fprintf(out, spec, static_cast<long>(v));
        } else if (longs == 1) {
            std::fprintf(out, spec, static_cast<wint_t>(v));
        } else {
            isUnsigned ? std::fprintf(out, spec, static_cast<unsigned>(v)) : std::fprintf(out, spec, static_cast<int>(v));
        }
        ++k;
        p = q + 1;
    }
}
#pragma GCC diagnostic pop

// Emits the record at pos, which lies whole inside the buffer.
void fwLogDecodeRecord(const uint8_t* data, uint32_t pos, const FwLogCatalogue* catalogue, FILE* binaryLog, FILE* text)
{
    const uint8_t* record = data + pos;
    const uint32_t length = be16(record);
    if (binaryLog != nullptr) {
        std::fwrite(record, 1, length, binaryLog);
    }
    if (catalogue == nullptr || text == nullptr) {
        return;
    }
    const uint16_t tr = le16(record + 2);
    const uint16_t id = le16(record + 4);
    const FwLogMsgInfo* entry =
        fwLogCatalogueFind((id & IdLongList) != 0 ? catalogue->longList : catalogue->shortList, id & IdIndexBits);
    if (entry == nullptr) {
        errorLine(text, id, tr, "can't find message info");
        return;
    }
    if (entry->args.size() != static_cast<size_t>(id >> 12)) {
        errorLine(text, id, tr, "wrong number of arguments");
        return;
    }
    uint32_t start = HeaderSize;
    if ((id & IdTimestamp) != 0) {
        if (length < TimestampedHeaderSize) {
            errorLine(stdout, id, tr, "message overflow");
            return;
        }
        start = TimestampedHeaderSize;
    }
    if (!fwLogParseArgs(record, length, start, *entry)) {
        return;
    }
    if ((id & IdTimestamp) != 0) {
        std::fprintf(text, "%u ", le32(record + HeaderSize));
    }
    fwLogPrintf(text, entry->fmt);
    if (std::strcmp(entry->name, "TRACE_ID_PRINTF") != 0) {
        std::fputc('\n', text);
    }
    std::fflush(text);
}

// The record header at pos fits in the buffer (a record of 6 bytes may end the buffer exactly).
bool headerFits(uint32_t pos, uint32_t length) { return static_cast<uint64_t>(pos) + HeaderSize <= length; }
// The record at pos ends inside the buffer; one that runs past it is neither written nor decoded.
bool recordFits(const uint8_t* data, uint32_t pos, uint32_t length)
{
    return static_cast<uint64_t>(pos) + be16(data + pos) <= length;
}

}  // namespace

int32_t fwLogDecodeBuffer(const uint8_t* data, uint32_t length, int32_t last, const FwLogCatalogue* catalogue,
                          FILE* binaryLog, FILE* text)
{
    if (length == 0) {
        return last;
    }
    // The ring's start: the first record whose TR number drops below its predecessor's.
    uint32_t start = 0;
    bool empty = false;
    uint16_t previous = 0;
    for (uint32_t pos = 0; pos < length;) {
        if (data[pos] == Filler) {
            ++pos;
            continue;
        }
        if (!headerFits(pos, length)) {
            break;
        }
        if (be16(data + pos) == 0) {
            empty = true;
            break;
        }
        const uint16_t tr = le16(data + pos + 2);
        if (tr < previous) {
            start = pos;
            break;
        }
        previous = tr;
        if (!recordFits(data, pos, length)) {
            break;
        }
        pos += be16(data + pos);
    }

    int32_t result = last;
    uint32_t pos = start;
    while (pos < length) {
        if (data[pos] == Filler) {
            ++pos;
            continue;
        }
        if (!headerFits(pos, length) || be16(data + pos) == 0 || !recordFits(data, pos, length)) {
            break;
        }
        const uint16_t tr = le16(data + pos + 2);
        if (static_cast<int32_t>(tr) > last) {
            fwLogDecodeRecord(data, pos, catalogue, binaryLog, text);
            result = tr;
        }
        pos += be16(data + pos);
    }
    if (empty) {
        std::printf("Fatal: Encountered an empty message at %u, terminating program\n", pos);
        fwLogStop = 1;
        return 0;
    }
    // The part before the wrap point; the first walk has seen these records whole.
    for (pos = 0; pos < start;) {
        if (data[pos] == Filler) {
            ++pos;
            continue;
        }
        const uint16_t tr = le16(data + pos + 2);
        if (static_cast<int32_t>(tr) > last) {
            fwLogDecodeRecord(data, pos, catalogue, binaryLog, text);
            result = tr;
        }
        pos += be16(data + pos);
    }
    return result;
}
