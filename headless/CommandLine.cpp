/*
 * Holds the command-line helpers. EnsureStandardStreams reopens closed standard descriptors on
 * /dev/null, and PlainDecimal accepts only strict unsigned decimals. TArgumentReader walks an
 * argument list: Next takes one argument and splits "--name=value", and Value takes the inline
 * value or consumes the next argument. Each refusal is a one-line TUsageError. Next must come
 * before the other methods for each option.
 */
#include "CommandLine.h"

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sorvanel {

void EnsureStandardStreams()
{
    // F_GETFD returns -1 only for a descriptor that is not open.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Should open return another descriptor, dup2 moves it onto fd; if the open failed, fd
        // stays closed.
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::optional<uint64_t> PlainDecimal(const std::string& text, uint64_t max)
{
    // The largest uint64_t has 20 digits. A leading digit is required, so a space, a sign or an
    // empty text is refused.
    if (text.empty() || text.size() > 20 || text[0] < '0' || text[0] > '9') return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed; a value past uint64_t gives an out-of-range error and is
    // refused too.
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

TArgumentReader::TArgumentReader(const std::vector<std::string>& arguments, size_t first)
    : FArguments(arguments), FNext(first)
{
}

bool TArgumentReader::Next()
{
    if (FNext >= FArguments.size()) return false;
    FArgument = FArguments[FNext++];
    FName = FArgument;
    FInline.reset();
    // Only options beginning with "--" split at "="; "-x=1" is kept whole as the name.
    if (FArgument.starts_with("--")) {
        const size_t equals = FArgument.find('=');
        if (equals != std::string::npos) {
            FName = FArgument.substr(0, equals);
            FInline = FArgument.substr(equals + 1);
        }
    }
    return true;
}

bool TArgumentReader::Flag() const
{
    if (FInline) throw TUsageError(FName + " takes no value");
    return true;
}

std::string TArgumentReader::Value()
{
    // "--name=" yields an empty value and does not take the next argument.
    if (FInline) return *FInline;
    // A separate value is consumed, so the next Next skips past it.
    if (FNext >= FArguments.size()) throw TUsageError(FName + " needs a value");
    return FArguments[FNext++];
}

std::string TArgumentReader::NonEmptyValue(const char* what)
{
    std::string text = Value();
    if (text.empty()) throw TUsageError(FName + " needs " + what + ", not an empty text");
    return text;
}

uint64_t TArgumentReader::Number(uint64_t low, uint64_t high, const std::string& what, const std::string& unit)
{
    const std::string text = Value();
    const auto n = PlainDecimal(text, high);
    if (!n || *n < low)
        throw TUsageError(FName + ": '" + text + "' is not " + what + " from " + std::to_string(low) + " to " +
                          std::to_string(high) + (unit.empty() ? "" : " " + unit));
    return *n;
}

void TArgumentReader::Unexpected() const
{
    if (FArgument.starts_with("-")) throw TUsageError("unknown option '" + FName + "' (--help lists the options)");
    throw TUsageError("unexpected argument '" + FArgument + "' (--help lists the options)");
}

// Accepts digits with at most one dot that is neither first nor last: "1.5" is accepted, while
// ".5", "5.", "1e3" and "-2" are refused.
double TArgumentReader::Seconds()
{
    const std::string text = Value();
    double seconds = 0;
    const bool plain = !text.empty() && text.size() <= 32 && text.find_first_not_of("0123456789.") == std::string::npos &&
                       text.front() != '.' && text.back() != '.' && text.find('.') == text.rfind('.');
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // !(seconds > 0) refuses zero, and 1e9 caps the value.
    if (!plain || error != std::errc() || end != text.data() + text.size() || !(seconds > 0) || seconds > 1e9)
        throw TUsageError(FName + ": '" + OneLine(text) + "' is not a positive number of seconds");
    return seconds;
}

} // namespace sorvanel
