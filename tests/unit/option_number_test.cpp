// The option-number parser of the register and PHY test tools.
#include <gtest/gtest.h>

#include "kv/status.h"
#include "regtools/option_number.h"

namespace {

struct Case {
    const char* text;
    int status;
    uint32_t value;   // what *out holds afterwards (0xDEADBEEF: untouched)
};

constexpr uint32_t Untouched = 0xDEADBEEF;

const Case Cases[] = {
    {"0x10", StatusOk, 16},
    {"010", StatusOk, 8},
    {"16", StatusOk, 16},
    {"0", StatusOk, 0},
    {"0xFFFFFFFF", StatusOk, 0xFFFFFFFF},
    {"4294967295", StatusOk, 0xFFFFFFFF},
    {"+5", StatusOk, 5},
    {" 7", StatusOk, 7},
    {"\t0x20", StatusOk, 32},
    {"-1", StatusBadArgument, Untouched},
    {" -1", StatusBadArgument, Untouched},     // strtoul would give 0xFFFFFFFF
    {"\t-0", StatusBadArgument, Untouched},
    {"+-5", StatusBadArgument, 0},
    {"", StatusBadArgument, Untouched},
    {"12ab", StatusBadArgument, 12},           // the number read so far is kept
    {"0x100000000", StatusBadArgument, Untouched},   // not cut to 0
    {"4294967296", StatusBadArgument, Untouched},
    {"99999999999999999999999", StatusBadArgument, Untouched},
    {"0x", StatusBadArgument, 0},
    {"08", StatusBadArgument, 0},
    {" ", StatusBadArgument, 0},
    {"5 ", StatusBadArgument, 5},
};

TEST(ParseUnsignedOption, Table)
{
    for (const Case& c : Cases) {
        uint32_t value = Untouched;
        EXPECT_EQ(parseUnsignedOption(c.text, &value), c.status) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(ParseUnsignedOption, NullText)
{
    uint32_t value = Untouched;
    EXPECT_EQ(parseUnsignedOption(nullptr, &value), StatusBadArgument);
    EXPECT_EQ(value, Untouched);
}

}  // namespace
