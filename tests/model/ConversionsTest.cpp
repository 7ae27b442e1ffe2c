#include "Conversions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace sorvanel;

namespace {

struct IntCase {
    const char* text;
    int32_t value;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }


class StrToIntAccepts : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntAccepts, GivesTheValue)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

// Hexadecimal is marked by $, x or 0x and read as a 32-bit pattern: $FFFFFFFF gives -1, and a
// leading minus then negates it, so -$FFFFFFFF gives 1. Extra leading zeros are allowed, as in
// $000000000001.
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

// Only spaces may lead and nothing may trail; a tab is refused. Decimal must fit int32 (2147483648
// is refused) and hexadecimal must fit 32 bits ($100000000 is refused). A sign may only come
// before the $.
INSTANTIATE_TEST_SUITE_P(Grammar, StrToIntRefuses,
    testing::Values("", " ", "+", "-", "20 ", "2 0", "- 5", "--5", "+-5", "2147483648", "-2147483649",
                    "99999999999999999999999", "$", "0x", "x", "$100000000", "$G", "0x1g", "1.0", "1e3",
                    "\t5", "5\t", "abc", "0b101", "$-1", "٣"));

} // namespace

namespace {

// separator is the one decimal separator StrToFloat is allowed to accept.
struct FloatCase {
    const char* text;
    char separator;
    long double value;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }


class StrToFloatAccepts : public testing::TestWithParam<FloatCase> {};

TEST_P(StrToFloatAccepts, GivesTheValue)
{
    EXPECT_EQ(StrToFloat(GetParam().text, GetParam().separator), GetParam().value) << '"' << GetParam().text << '"';
}

// Unlike StrToInt, spaces may also trail. An exponent may carry a sign, and an underflow such as
// 1e-5000 gives zero; -0.0 passes because it compares equal to 0.0.
INSTANTIATE_TEST_SUITE_P(Grammar, StrToFloatAccepts,
    testing::Values(FloatCase{"5", '.', 5.0L}, FloatCase{" 5 ", '.', 5.0L}, FloatCase{"2.5", '.', 2.5L},
                    FloatCase{"2,5", ',', 2.5L}, FloatCase{"-3", '.', -3.0L}, FloatCase{"+.5", '.', 0.5L},
                    FloatCase{"5.", '.', 5.0L}, FloatCase{"1e3", '.', 1000.0L}, FloatCase{"1E+3", '.', 1000.0L},
                    FloatCase{"25e-1", '.', 2.5L}, FloatCase{"  -0.0  ", '.', 0.0L},
                    // Correctly rounded in extended precision, not in double.
                    FloatCase{"0.1", '.', 0.1L}, FloatCase{"1e4000", '.', 1e4000L},
                    FloatCase{"1e-5000", '.', 0.0L}));

class StrToFloatRefuses : public testing::TestWithParam<std::pair<const char*, char>> {};

TEST_P(StrToFloatRefuses, WithTheExactMessage)
{
    const std::string text = GetParam().first;
    try {
        StrToFloat(text, GetParam().second);
        FAIL() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid floating point value");
    }
}

// The other separator, thousands separators, inf, nan, hexadecimal and an exponent past the long
// double range are all refused.
INSTANTIATE_TEST_SUITE_P(Grammar, StrToFloatRefuses,
    testing::Values(std::pair{"", '.'}, std::pair{"  ", '.'}, std::pair{"-", '.'}, std::pair{".", '.'},
                    std::pair{"2.5", ','}, std::pair{"2,5", '.'}, std::pair{"1.2.3", '.'},
                    std::pair{"1,000.5", '.'}, std::pair{"1e", '.'}, std::pair{"1e+", '.'},
                    std::pair{"e5", '.'}, std::pair{"inf", '.'}, std::pair{"nan", '.'},
                    std::pair{"0x10", '.'}, std::pair{"5 5", '.'}, std::pair{"\t5", '.'},
                    std::pair{"1e5000", '.'}, std::pair{"-1e5000", '.'}, std::pair{"5f", '.'}));

// A locale whose decimal separator is ",": the system's German one where
// it exists, else one compiled into a temporary folder from glibc's sources.
bool SetCommaLocale()
{
    // An installed German locale is tried first; otherwise localedef builds one under gtest's
    // temporary folder, and glibc is pointed at it through LOCPATH before a second try. A false
    // result makes the caller skip.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
    const std::string dir = ::testing::TempDir() + "sorvanel-locale";
    const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(StrToFloat, IgnoresTheProcessLocale)
{
    // A Qt program takes LC_NUMERIC from the environment; the separator the
    // caller passes must be the only one that counts.
    if (!SetCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    // The C library's own separator must really be a comma here, or the checks below would prove
    // nothing.
    ASSERT_EQ(*std::localeconv()->decimal_point, ',');
    EXPECT_EQ(StrToFloat("2.5", '.'), 2.5L);
    EXPECT_THROW(StrToFloat("2,5", '.'), EConvertError);
    EXPECT_EQ(StrToFloat("2,5", ','), 2.5L);
    // Puts the numeric locale back so that later tests parse with the C locale.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(ToDouble, RoundsAndRefusesWhatDoubleCannotHold)
{
    EXPECT_EQ(ToDouble(0.1L), 0.1);
    EXPECT_EQ(ToDouble(-3.0L), -3.0);
    // Values that fit in a double are rounded, and underflow to 0 is accepted; only magnitudes
    // past DBL_MAX throw "Floating point overflow".
    EXPECT_EQ(ToDouble(static_cast<long double>(DBL_MAX)), DBL_MAX);
    EXPECT_EQ(ToDouble(1e-400L), 0.0);
    for (long double big : {1e309L, -1e309L, 1e4000L}) {
        try {
            ToDouble(big);
            FAIL() << "accepted " << static_cast<double>(big);
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Floating point overflow");
        }
    }
}

TEST(IntToStr, PlainDecimal)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(500), "500");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
    EXPECT_EQ(IntToStr(INT32_MAX), "2147483647");
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    // Results are int64 and saturate at INT64_MAX and INT64_MIN. 2^62 + 0.5 ties to the even 2^62,
    // and -(2^62 + 1.5) to -(2^62 + 2). 2.5 + 2^-62 lies past the tie, so it gives 3.
    const std::pair<long double, int64_t> cases[] = {
        {50.5L, 50}, {51.5L, 52}, {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2},
        {0.49999999999999999L, 0}, {255.0L, 255}, {127.5L, 128}, {255.5L, 256}, {1e30L, INT64_MAX},
        {-1e30L, INT64_MIN}, {0x1p62L + 0.5L, 4611686018427387904}, {-0x1p62L - 1.5L, -4611686018427387906},
        {9223372036854775806.5L, 9223372036854775806}, {2.5L + 0x1p-62L, 3}, {-0.0L, 0},
    };
    for (const auto& [value, rounded] : cases) EXPECT_EQ(RoundHalfEven(value), rounded) << static_cast<double>(value);
}

TEST(ReportText, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    EXPECT_EQ(ReportText("'' is not a valid integer value"), "'' is not a valid integer value.");
    EXPECT_EQ(ReportText("Floating point overflow"), "Floating point overflow.");
    EXPECT_EQ(ReportText("ends in a full stop."), "ends in a full stop.");
    EXPECT_EQ(ReportText("ends in a comma,"), "ends in a comma,");
    EXPECT_EQ(ReportText("ends in 7"), "ends in 7.");
    EXPECT_EQ(ReportText("ends in a slash/"), "ends in a slash/.");
    EXPECT_EQ(ReportText(""), "");
}

} // namespace
