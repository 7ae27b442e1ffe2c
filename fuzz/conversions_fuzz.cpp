// Fuzz target: the text conversions of the parameter edits.
//
// Every input is taken whole as a parameter text (NUL bytes and all) and
// converted by StrToInt, and by StrToFloat with "." and with "," as the
// decimal separator; each result is checked against a reference parser
// written here from the grammar alone:
//   - a text the grammar accepts gives exactly the reference value;
//   - any other text fails with exactly "'<text>' is not a valid integer
//     value" or "'<text>' is not a valid floating point value";
//   - ToDouble of an accepted real gives the value rounded to double, or
//     fails with "Floating point overflow" when that rounding overflows.
// The reference reads integers digit by digit after dropping leading
// zeros, and reals through strtold on a copy normalised to the C locale's
// form; its grammar check is separate from the one in Conversions.cpp.

#include "Conversions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace sorvanel;

namespace {

std::string Printable(std::string_view text)
{
    std::string out;
    for (unsigned char c : text.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    if (text.size() > 200) out += "...";
    return out;
}

[[noreturn]] void Mismatch(const char* what, std::string_view text, const std::string& detail)
{
    std::fprintf(stderr, "conversions_fuzz: %s for the text \"%s\" (%zu bytes): %s\n", what,
                 Printable(text).c_str(), text.size(), detail.c_str());
    std::abort();
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexDigit(char c) { return IsDecimal(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Spaces, a sign, then decimal digits or a hexadecimal prefix and digits.
std::optional<int32_t> ReferenceInt(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    bool hex = false;
    if (t.substr(i, 2) == "0x" || t.substr(i, 2) == "0X") {
        hex = true;
        i += 2;
    } else if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
        hex = true;
        i += 1;
    }
    if (i == t.size()) return std::nullopt;
    for (size_t j = i; j < t.size(); ++j)
        if (!(hex ? IsHex(t[j]) : IsDecimal(t[j]))) return std::nullopt;
    while (i + 1 < t.size() && t[i] == '0') ++i;
    const std::string_view digits = t.substr(i);
    if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : digits) magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(HexDigit(c));
    int64_t value;
    if (hex) {
        // The 32 bits are a signed value; the sign then negates it, and the
        // negation of -2^31 wraps to itself.
        value = magnitude >= 0x80000000u ? static_cast<int64_t>(magnitude) - 0x100000000ll
                                         : static_cast<int64_t>(magnitude);
        if (negative) value = -value;
        if (value == 0x80000000ll) value = INT32_MIN;
    } else {
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Spaces around; a sign; digits with at most one separator, at least one
// digit; an exponent of "e" or "E", a sign and at least one digit.
std::optional<long double> ReferenceFloat(std::string_view t, char separator)
{
    size_t begin = t.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    const size_t end = t.find_last_not_of(' ') + 1;
    t = t.substr(begin, end - begin);

    std::string normal;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    size_t digits = 0;
    while (i < t.size() && IsDecimal(t[i])) normal += t[i++], ++digits;
    if (i < t.size() && t[i] == separator) {
        normal += '.';
        ++i;
        while (i < t.size() && IsDecimal(t[i])) normal += t[i++], ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
        size_t exponentDigits = 0;
        while (i < t.size() && IsDecimal(t[i])) normal += t[i++], ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;

    char* stop = nullptr;
    const long double value = std::strtold(normal.c_str(), &stop);
    if (*stop != '\0') Mismatch("the reference could not parse its own normal form", t, normal);
    // Beyond the extended range.
    if (std::isinf(value)) return std::nullopt;
    return value;
}

bool Same(long double a, long double b) { return a == b && std::signbit(a) == std::signbit(b); }

std::string Show(long double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.21Lg", v);
    return buffer;
}

void CheckInteger(std::string_view text)
{
    const std::optional<int32_t> expected = ReferenceInt(text);
    try {
        const int32_t value = StrToInt(text);
        if (!expected) Mismatch("StrToInt accepted an invalid text", text, "gave " + std::to_string(value));
        if (value != *expected)
            Mismatch("StrToInt gave the wrong value", text,
                     std::to_string(value) + " instead of " + std::to_string(*expected));
        // Integer to text and back is the identity.
        const std::string written = IntToStr(value);
        if (written != std::to_string(value) || StrToInt(written) != value)
            Mismatch("IntToStr does not round-trip", text, written);
    } catch (const EConvertError& e) {
        if (expected) Mismatch("StrToInt rejected a valid text", text, "expected " + std::to_string(*expected));
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        if (e.Message() != message) Mismatch("StrToInt failed with the wrong message", text, Printable(e.Message()));
    }
}

void CheckFloat(std::string_view text, char separator)
{
    const std::optional<long double> expected = ReferenceFloat(text, separator);
    long double value;
    try {
        value = StrToFloat(text, separator);
    } catch (const EConvertError& e) {
        if (expected) Mismatch("StrToFloat rejected a valid text", text, "expected " + Show(*expected));
        const std::string message = "'" + std::string(text) + "' is not a valid floating point value";
        if (e.Message() != message)
            Mismatch("StrToFloat failed with the wrong message", text, Printable(e.Message()));
        return;
    }
    if (!expected) Mismatch("StrToFloat accepted an invalid text", text, "gave " + Show(value));
    if (!Same(value, *expected))
        Mismatch("StrToFloat gave the wrong value", text, Show(value) + " instead of " + Show(*expected));

    const double rounded = static_cast<double>(value);
    try {
        const double narrowed = ToDouble(value);
        if (std::isinf(rounded)) Mismatch("ToDouble let an overflow through", text, Show(value));
        if (!Same(narrowed, rounded))
            Mismatch("ToDouble gave the wrong value", text, Show(narrowed) + " instead of " + Show(rounded));
    } catch (const EConvertError& e) {
        if (!std::isinf(rounded)) Mismatch("ToDouble rejected a value in range", text, Show(value));
        if (e.Message() != "Floating point overflow")
            Mismatch("ToDouble failed with the wrong message", text, Printable(e.Message()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckInteger(text);
    CheckFloat(text, '.');
    CheckFloat(text, ',');
    return 0;
}
