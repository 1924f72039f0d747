// One line of output built in place and handed to stdio in one call. The range and dump printers
// print a line per register or per sixteen bytes, thousands in a row, and a stdio call per piece
// of a line cost more than the device access behind it. The formats are printf's: hex() is
// "%0*x"/"%0*lx" with lower-case digits, hexUpper() "%0*X", decimal() "%u".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kvline {

class LineText {
public:
    explicit LineText(FILE* stream) : stream_(stream) {}
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;
    ~LineText() { flush(); }

    void put(char c)
    {
        if (length_ == Capacity) {
            flush();
        }
        text_[length_++] = c;
    }

    void put(const char* s) { put(s, std::strlen(s)); }

    // Longer than the room left: written in pieces, so no text is ever cut.
    void put(const char* s, size_t n)
    {
        while (n > 0) {
            if (length_ == Capacity) {
                flush();
            }
            const size_t part = n < Capacity - length_ ? n : Capacity - length_;
            std::memcpy(text_ + length_, s, part);
            length_ += part;
            s += part;
            n -= part;
        }
    }

    void hex(uint64_t value, int digits) { number(value, digits, 16, "0123456789abcdef"); }
    void hexUpper(uint64_t value, int digits) { number(value, digits, 16, "0123456789ABCDEF"); }
    void decimal(uint32_t value) { number(value, 1, 10, "0123456789"); }

    // Hands the line to the stream; the destructor does it too.
    void flush()
    {
        if (length_ > 0) {
            std::fwrite(text_, 1, length_, stream_);
            length_ = 0;
        }
    }

private:
    static constexpr size_t Capacity = 256;

    // At least digits digits, zero-padded, and never fewer than the value needs ("0" for 0).
    void number(uint64_t value, int digits, unsigned base, const char* symbols)
    {
        char reversed[64];
        size_t n = 0;
        do {
            reversed[n++] = symbols[value % base];
            value /= base;
        } while (value != 0);
        const size_t wanted = digits > 0 ? static_cast<size_t>(digits) : 0;
        for (size_t pad = n; pad < wanted; ++pad) {
            put('0');
        }
        while (n > 0) {
            put(reversed[--n]);
        }
    }

    FILE* stream_;
    size_t length_ = 0;
    char text_[Capacity];
};

}  // namespace kvline
