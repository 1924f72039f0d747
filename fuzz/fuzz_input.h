// Reads a fuzz input as a sequence of choices: bytes, 32-bit numbers (a tag byte below 0x80 picks one
// of the caller's interesting values, any other tag takes the next four bytes) and short texts.
// Past the end every read gives 0, so a sequence always ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size, const uint32_t* interesting, size_t interestingCount)
        : data_(data), size_(size), interesting_(interesting), interestingCount_(interestingCount)
    {
    }
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t number()
    {
        const uint8_t tag = byte();
        if (tag < 0x80) {
            return interesting_[tag % interestingCount_];
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= uint32_t{byte()} << (8 * i);
        }
        return value;
    }
    // Up to maxLength bytes, any value.
    std::string text(uint8_t maxLength)
    {
        std::string s;
        for (uint8_t length = byte() % maxLength; length > 0; --length) {
            s.push_back(static_cast<char>(byte()));
        }
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    const uint32_t* interesting_;
    size_t interestingCount_;
    size_t at_ = 0;
};
