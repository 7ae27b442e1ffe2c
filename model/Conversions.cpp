#include "Conversions.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace sorvanel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void FailInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void FailFloat(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// The C locale, made once: strtold_l never looks at the process locale.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

int32_t StrToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);
    size_t digitsAt;
    bool hex = true;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        digitsAt = 2;
    } else if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        digitsAt = 1;
    } else {
        digitsAt = 0;
        hex = false;
    }
    const std::string_view digits = rest.substr(digitsAt);
    if (digits.empty()) FailInteger(text);

    // Accumulated in 64 bits with a bound checked at every digit, so no
    // length of input can overflow.
    int64_t value = 0;
    if (hex) {
        for (char c : digits) {
            const int v = HexValue(c);
            if (v < 0) FailInteger(text);
            value = value * 16 + v;
            if (value > 0xFFFFFFFFll) FailInteger(text);
        }
        // All 32 bits are the signed value; the sign then applies to it, with
        // the 32-bit wrap that negating -2^31 has on the platform.
        const uint32_t bits = static_cast<uint32_t>(value);
        return static_cast<int32_t>(negative ? 0u - bits : bits);
    }
    for (char c : digits) {
        if (!IsDigit(c)) FailInteger(text);
        value = value * 10 + (c - '0');
        if (value > 2147483648ll) FailInteger(text);
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) FailInteger(text);
    return static_cast<int32_t>(value);
}

long double StrToFloat(std::string_view text, char decimalSeparator)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;

    // Checked against the grammar here and handed to strtold_l in a
    // normalised form, so that nothing strtold would also take ("inf",
    // hexadecimal floats, the locale's own separator) slips through.
    std::string normal;
    normal.reserve(end - begin);
    size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    size_t mantissaDigits = 0;
    bool separatorSeen = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            normal += c;
            ++mantissaDigits;
        } else if (c == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
            normal += '.';
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) FailFloat(text);
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        size_t exponentDigits = 0;
        for (; i < end && IsDigit(text[i]); ++i) {
            normal += text[i];
            ++exponentDigits;
        }
        if (exponentDigits == 0) FailFloat(text);
    }
    if (i != end) FailFloat(text);

    errno = 0;
    const long double value = strtold_l(normal.c_str(), nullptr, CLocale());
    if (std::isinf(value)) FailFloat(text);
    return value;
}

double ToDouble(long double value)
{
    if (std::fabs(value) > static_cast<long double>(DBL_MAX)) {
        // Values that round down to DBL_MAX are still in range.
        const double rounded = static_cast<double>(value);
        if (std::isinf(rounded)) throw EConvertError("Floating point overflow");
        return rounded;
    }
    return static_cast<double>(value);
}

std::string IntToStr(int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int64_t RoundHalfEven(long double value)
{
    constexpr long double limit = 9223372036854775807.0L;
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<int64_t>::max();
    if (value <= -limit) return std::numeric_limits<int64_t>::min();
    // The default rounding mode is to nearest, ties to even, and adding
    // 2^63 leaves no bits below the point in the 64-bit significand, so
    // the sum is rounded as nearbyintl would round, without its costly
    // save and restore of the floating-point state. The result is the one
    // integer within 1/2 (the even one at 1/2); that is checked, so that
    // where the sum runs narrower (an emulator such as valgrind, another
    // long double) nearbyintl still decides.
    const long double size = value < 0 ? -value : value;
    const long double sum = size + 0x1p63L;
    const long double rounded = sum - 0x1p63L;
    const long double off = size - rounded;
    if (off < 0.5L && off > -0.5L) {
        const int64_t whole = static_cast<int64_t>(rounded);
        return value < 0 ? -whole : whole;
    }
    if (off == 0.5L || off == -0.5L) {
        const int64_t whole = static_cast<int64_t>(rounded);
        if ((whole & 1) == 0) return value < 0 ? -whole : whole;
    }
    return static_cast<int64_t>(std::nearbyintl(value));
}

std::string ReportText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
    return text;
}

std::string OneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if (c == '\r') line += "\\r";
        else if (u < 0x20 || u == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            line += hex;
        } else {
            line += c;
        }
    }
    return line;
}

} // namespace sorvanel
