// The arithmetic of one filtered row: which values count, the order of the
// additions, the one division, and the events that stop the run. Every case
// runs against both the fast filter_row and the plain reference.
#include "row_filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "row_filter_reference.h"

namespace {

using RowFunction = RowResult (*)(const float* const*, int, int, std::int32_t, float*);

// One entry per filter under test. GoogleTest hands an entry to each test as its parameter, so one
// test body checks both functions through the same pointer type.
struct Implementation {
    const char* name;
    RowFunction filter;
};

void PrintTo(const Implementation& implementation, std::ostream* os) {
    *os << implementation.name;
}

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float void_value = 1.0e36f;  // rounds to the threshold itself

std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

struct Filtered {
    RowResult result;
    std::vector<float> out;
};

class RowFilterTest : public ::testing::TestWithParam<Implementation> {
  protected:
    // grid holds exactly window_height rows of equal width; the call filters
    // the centre one.
    Filtered run(const std::vector<std::vector<float>>& grid, int window_width) {
        std::vector<const float*> rows;
        for (const auto& row : grid) rows.push_back(row.data());
        const auto column_count = static_cast<std::int32_t>(grid[0].size());
        Filtered f{{}, std::vector<float>(grid[0].size(), 12345.0f)};
        f.result = GetParam().filter(rows.data(), static_cast<int>(grid.size()), window_width,
                                     column_count, f.out.data());
        return f;
    }
};

TEST(WindowMean, AddsInOrderFromPositiveZeroAndDividesOnce) {
    // 37 / 7 rounded once to single precision.
    float values[7] = {1, 2, 4, 6, 7, 8, 9};
    window_mean(7, values);
    EXPECT_EQ(values[0], 5.2857141f);
    EXPECT_EQ(values[1], 2.0f);  // the other elements stay as they were

    // 1e8 + 1 rounds back to 1e8, so the order gives 0, not a third.
    float ordered[3] = {1.0e8f, 1.0f, -1.0e8f};
    window_mean(3, ordered);
    EXPECT_EQ(bits(ordered[0]), bits(0.0f));

    float negative_zeros[2] = {-0.0f, -0.0f};
    window_mean(2, negative_zeros);
    EXPECT_EQ(bits(negative_zeros[0]), bits(+0.0f));
}

TEST(VoidThreshold, IsTheSinglePrecisionValueOfOneE36) {
    EXPECT_EQ(bits(void_threshold), 0x7B4097CEu);
    EXPECT_EQ(void_threshold, 1.0e36f);
}

TEST_P(RowFilterTest, MeanOfTheWorkedExampleFillsAVoidCentre) {
    // Gathering order: 1, 2, void, 4, void, 6, 7, 8, 9; seven valid values.
    const auto f = run({{1, 2, void_value}, {4, void_value, 6}, {7, 8, 9}}, 3);
    EXPECT_EQ(f.result.outcome, RowOutcome::done);
    EXPECT_EQ(f.result.void_cells, 0);
    EXPECT_EQ(f.out[1], 5.2857141f);
    // The border columns are the centre row's own values.
    EXPECT_EQ(f.out[0], 4.0f);
    EXPECT_EQ(f.out[2], 6.0f);
}

TEST_P(RowFilterTest, AddsTopToBottomAndLeftToRight) {
    const auto down = run({{1.0e8f}, {1.0f}, {-1.0e8f}}, 1);
    EXPECT_EQ(bits(down.out[0]), bits(0.0f));

    // Along a row the order is left to right: 1 + 1e8 - 1e8 = 0 as well,
    // but -1e8 + 1e8 + 1 = 1, a third after the division.
    const auto across = run({{-1.0e8f, 1.0e8f, 1.0f}}, 3);
    EXPECT_EQ(across.out[1], 1.0f / 3.0f);
}

struct OneByOneCase {
    const char* name;
    float in;
    float expected;  // compared bit for bit
    std::int32_t void_cells;
};

TEST_P(RowFilterTest, OneByOneWindowKeepsValidValuesAndCountsVoidOnes) {
    const float below_threshold = std::nextafter(void_threshold, 0.0f);
    const float subnormal = std::bit_cast<float>(0x80000001u);
    const OneByOneCase cases[] = {
        {"positive value", 2.5f, 2.5f, 0},
        {"negative zero becomes positive zero", -0.0f, +0.0f, 0},
        {"negative subnormal stays", subnormal, subnormal, 0},
        {"largest valid value", below_threshold, below_threshold, 0},
        {"threshold is void", void_threshold, void_threshold, 1},
        {"above threshold is void", 3.0e38f, 3.0e38f, 1},
        {"positive infinity is void", inf, inf, 1},
        {"negative infinity is valid", -inf, -inf, 0},
        {"lowest finite value", std::numeric_limits<float>::lowest(),
         std::numeric_limits<float>::lowest(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = run({{c.in}}, 1);
        EXPECT_EQ(f.result.outcome, RowOutcome::done);
        EXPECT_EQ(f.result.void_cells, c.void_cells);
        EXPECT_EQ(bits(f.out[0]), bits(c.expected));
    }
}

TEST_P(RowFilterTest, AllVoidWindowKeepsTheExactBitsOfTheCentre) {
    const float odd_void = std::bit_cast<float>(0x7F7FFFFFu);
    const auto f = run({{inf, void_value, odd_void, inf, void_value},
                        {void_value, inf, odd_void, inf, void_value},
                        {inf, inf, void_value, inf, inf}},
                       3);
    EXPECT_EQ(f.result.outcome, RowOutcome::done);
    EXPECT_EQ(f.result.void_cells, 3);
    const std::vector<float> centre = {void_value, inf, odd_void, inf, void_value};
    for (std::size_t j = 0; j < centre.size(); ++j)
        EXPECT_EQ(bits(f.out[j]), bits(centre[j])) << "column " << j;
}

TEST_P(RowFilterTest, NegativeInfinityMakesTheMeanNegativeInfinity) {
    const auto f = run({{5.0f, -inf, 1.0f, 2.0f}}, 3);
    EXPECT_EQ(f.result.outcome, RowOutcome::done);
    EXPECT_EQ(f.out[1], -inf);
    EXPECT_EQ(f.out[2], -inf);
}

TEST_P(RowFilterTest, CopiedColumnsKeepTheirBitsEvenWhenNaN) {
    // A row narrower than the window filters nothing and compares nothing.
    const float payload = std::bit_cast<float>(0x7FC01234u);
    const auto narrow = run({{payload, -0.0f}}, 3);
    EXPECT_EQ(narrow.result.outcome, RowOutcome::done);
    EXPECT_EQ(bits(narrow.out[0]), bits(payload));
    EXPECT_EQ(bits(narrow.out[1]), bits(-0.0f));

    const auto border = run({{-0.0f, 1.0f, 2.0f, 3.0f, -0.0f}}, 3);
    EXPECT_EQ(bits(border.out[0]), bits(-0.0f));
    EXPECT_EQ(bits(border.out[4]), bits(-0.0f));
}

struct EventCase {
    const char* name;
    std::vector<std::vector<float>> grid;
    int window_width;
    RowOutcome expected;
};

TEST_P(RowFilterTest, ReportsTheFirstEventInCellOrder) {
    const float big = -3.0e38f;
    const EventCase cases[] = {
        {"NaN in the top row of the window",
         {{1, nan, 1}, {1, 1, 1}, {1, 1, 1}},
         3,
         RowOutcome::invalid_operation},
        {"NaN only in a border column", {{nan, 1, 1}}, 3, RowOutcome::invalid_operation},
        {"NaN under a void neighbour is still compared",
         {{void_value, 1, nan}},
         3,
         RowOutcome::invalid_operation},
        {"sum overflows", {{big}, {big}, {1.0f}}, 1, RowOutcome::overflow},
        {"NaN after the overflowing values of the same cell",
         {{big}, {big}, {nan}},
         1,
         RowOutcome::invalid_operation},
        {"overflow in an earlier cell wins over a later NaN",
         {{big, big, 1, 1, nan}},
         3,
         RowOutcome::overflow},
        {"NaN in an earlier cell wins over a later overflow",
         {{nan, 1, 1, big, big}},
         3,
         RowOutcome::invalid_operation},
        {"overflow before negative infinity is still an overflow",
         {{big}, {big}, {-inf}},
         1,
         RowOutcome::overflow},
        {"negative infinity before large values is no overflow",
         {{-inf}, {big}, {big}},
         1,
         RowOutcome::done},
        {"large values that stay in range", {{-2.0e38f, 9.0e35f, -1.4e38f}}, 3, RowOutcome::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = run(c.grid, c.window_width);
        EXPECT_EQ(f.result.outcome, c.expected);
    }
}

// The lambda supplies the suffix of each test name. GoogleTest needs these to be unique and free
// of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Implementations, RowFilterTest,
                         ::testing::Values(Implementation{"fast", filter_row},
                                           Implementation{"reference", filter_row_reference}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
