#pragma once
// Text conversions of the parameter edits, independent of the process locale
// (a Qt program sets LC_NUMERIC from the environment, which must not change
// what a text means).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvanel {

// The one error the program meets: a parameter text that does not convert.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message)
        : std::runtime_error(message), FMessage(std::make_shared<const std::string>(message)) {}

    // The whole message. A parameter text may hold a NUL character, at which
    // what() would end; reports show Message().
    const std::string& Message() const { return *FMessage; }

private:
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const std::string> FMessage;
};

// Optional leading spaces, optional sign, then decimal digits or hexadecimal
// digits after "$", "x", "X", "0x" or "0X". Decimal must fit in 32 signed
// bits; hexadecimal may use all 32 bits, read as a signed value.
int32_t StrToInt(std::string_view text);

// Optional leading and trailing spaces, optional sign, digits with at most one
// decimalSeparator, optional exponent. Correctly rounded to 80-bit extended.
long double StrToFloat(std::string_view text, char decimalSeparator);

// Narrows to double; a magnitude beyond the double range is an error
// ("Floating point overflow") rather than an infinity.
double ToDouble(long double value);

std::string IntToStr(int32_t value);

// Nearest integer, ties to the even one. Values beyond the 64-bit range
// saturate instead of being undefined.
int64_t RoundHalfEven(long double value);

// The text a report shows: the message, with a full stop appended when its
// last character sorts after ".".
std::string ReportText(std::string_view message);

// The text with its control characters escaped (\n, \t, \r, \xHH), so that a
// message quoting a text the user gave stays on one line.
std::string OneLine(std::string_view text);

} // namespace sorvanel
