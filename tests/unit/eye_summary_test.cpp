// The eye summary's edge cases: nothing measured, too few rows, and the cell units.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "eye_summary.h"

namespace {

std::unique_ptr<EyeScanResult> result(uint32_t patterns, uint32_t rows, uint32_t columns)
{
    auto r = std::make_unique<EyeScanResult>();
    r->patternCount = patterns;
    r->dacRows = rows;
    r->phaseColumns = columns;
    return r;
}

TEST(EyeSummary, NothingMeasuredIsNotAvailable)
{
    // (rows, columns, a value that varies): all zero, one DAC step, no columns.
    const struct {
        uint32_t rows, columns;
        bool varies;
    } cases[] = {{16, 53, false}, {2, 53, true}, {1, 53, true}, {0, 0, false}, {16, 0, true}};
    for (const auto& c : cases) {
        auto r = result(1, c.rows, c.columns);
        if (c.varies) {
            r->values[0][0][0] = 1.0f;
        }
        EyeSummary s;
        ASSERT_TRUE(eyeSummarize(*r, &s));
        EXPECT_FALSE(s.measured) << c.rows << " rows, " << c.columns << " columns";
    }
}

TEST(EyeSummary, CellUnitsAndCentre)
{
    // 256 rows and 53 columns: 255 DAC steps; an open square around the centre (column 35, row 127).
    auto r = result(1, 256, 53);
    for (int row = 0; row < 256; ++row) {
        for (int col = 0; col < 53; ++col) {
            const bool inside = row >= 120 && row <= 134 && col >= 30 && col <= 40;
            r->values[0][row][col] = inside ? 0.0f : static_cast<float>(row % 2);
        }
    }
    EyeSummary s;
    ASSERT_TRUE(eyeSummarize(*r, &s));
    EXPECT_EQ(s.dacSteps, 255);
    EXPECT_EQ(s.phaseSteps, 53);
    ASSERT_TRUE(s.measured);
    EXPECT_GT(s.width, 0);
    EXPECT_GT(s.height, 0);
    EXPECT_DOUBLE_EQ(s.widthUi, s.width * 1.5 / 53);
    EXPECT_DOUBLE_EQ(s.heightMv, s.height * 650.0 / 255);
}

TEST(EyeSummary, CountsBeyondTheResultAreCut)
{
    auto r = result(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    r->values[3][299][69] = 1.0f;
    EyeSummary s;
    ASSERT_TRUE(eyeSummarize(*r, &s));
    EXPECT_EQ(s.patterns, 4);
    EXPECT_EQ(s.dacSteps, 299);
    EXPECT_EQ(s.phaseSteps, 70);
}

TEST(EyeSummary, WalksStopBeforeTheLastColumnAndRow)
{
    // 16 rows (15 DAC steps) and 53 columns, open everywhere but column 0, whose values alternate:
    // centre column 35, centre row 7. Rightwards the width counts columns 36-51 (never 52), leftwards
    // 35 down to 1; upwards the height counts rows 8-13 (never 14), downwards 7 to 0.
    auto r = result(2, 16, 53);
    for (int row = 0; row < 16; ++row) {
        r->values[1][row][0] = static_cast<float>(row % 2);
    }
    EyeSummary s;
    ASSERT_TRUE(eyeSummarize(*r, &s));
    ASSERT_TRUE(s.measured);
    EXPECT_EQ(s.width, 16 + 35);
    EXPECT_EQ(s.height, 6 + 8);
    testing::internal::CaptureStdout();
    eyeSummaryPrint(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "length_pttrn_list   2, num_dac_steps  15, num_phs_steps  53 \n"
                                                      "Eye width:   51 cells,   1.443396 UI\n"
                                                      "Eye height:  14 cells, 606.666687 mV\n");
}

}  // namespace
