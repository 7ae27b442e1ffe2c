#include "Conversions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>

using namespace sorvanel;

namespace {

struct IntCase {
    const char* text;
    int32_t value;
};

class StrToIntAccepts : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntAccepts, GivesTheValue)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Grammar, StrToIntAccepts,
    testing::Values(IntCase{"20", 20}, IntCase{" 20", 20}, IntCase{"   -3", -3}, IntCase{"+7", 7},
                    IntCase{"0", 0}, IntCase{"-0", 0}, IntCase{"007", 7},
                    IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", INT32_MIN},
                    IntCase{"$10", 16}, IntCase{"x1f", 31}, IntCase{"X1F", 31}, IntCase{"0x10", 16},
                    IntCase{"0XaB", 171}, IntCase{"$7FFFFFFF", INT32_MAX}, IntCase{"$80000000", INT32_MIN},
                    IntCase{"$FFFFFFFF", -1}, IntCase{"-$FFFFFFFF", 1}, IntCase{"-$1", -1},
                    IntCase{"-$80000000", INT32_MIN}, IntCase{"$000000000001", 1}, IntCase{" +0x0", 0}));

class StrToIntRefuses : public testing::TestWithParam<const char*> {};

TEST_P(StrToIntRefuses, WithTheExactMessage)
{
    const std::string text = GetParam();
    try {
        StrToInt(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
}

INSTANTIATE_TEST_SUITE_P(Grammar, StrToIntRefuses,
    testing::Values("", " ", "+", "-", "20 ", "2 0", "- 5", "--5", "+-5", "2147483648", "-2147483649",
                    "99999999999999999999999", "$", "0x", "x", "$100000000", "$G", "0x1g", "1.0", "1e3",
                    "\t5", "5\t", "abc", "0b101", "$-1", "٣"));

} // namespace
