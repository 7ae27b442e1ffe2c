#pragma once
// How every program of the project reads its command line and speaks of
// bad input: options take their value from the next argument (so that
// "--noise -3" works) or after "=", numbers are plain decimal digits, and a
// message is one line whatever the user typed. No toolkit in here, so the
// window and the headless programs share it.

#include "Conversions.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

// Bad input: the message is shown on one line and the program exits with 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Descriptors 0, 1 and 2 opened to /dev/null where they are closed, so that
// no file opened later takes their place and receives output meant for
// them. Call before anything else opens a file.
void EnsureStandardStreams();

// Plain decimal digits up to max: no sign, no spaces, no hexadecimal.
std::optional<uint64_t> PlainDecimal(const std::string& text, uint64_t max);

// Walks the arguments one option at a time. Every method throws TUsageError
// with the project's wording.
class TArgumentReader {
public:
    explicit TArgumentReader(const std::vector<std::string>& arguments, size_t first = 0);

    // Moves to the next argument; false when none is left.
    bool Next();
    // The argument as given, and its option name ("--noise" of "--noise=5").
    const std::string& Argument() const { return FArgument; }
    const std::string& Name() const { return FName; }

    // An option without a value: true, or refused when "=value" was given.
    bool Flag() const;
    // The value after "=", or the next argument.
    std::string Value();
    // A value that may not be empty; what names it in the message ("a file
    // name", "a folder").
    std::string NonEmptyValue(const char* what);
    // A plain decimal from low to high, else "NAME: 'text' is not WHAT from
    // LOW to HIGH[ UNIT]".
    uint64_t Number(uint64_t low, uint64_t high, const std::string& what, const std::string& unit = "");
    // A positive number of seconds, plain decimal digits with an optional
    // fraction, up to about 30 years.
    double Seconds();
    // Refuses the current argument as an unknown option or a stray argument.
    [[noreturn]] void Unexpected() const;

private:
    const std::vector<std::string>& FArguments;
    size_t FNext;
    std::string FArgument;
    std::string FName;
    std::optional<std::string> FInline;
};

} // namespace sorvanel
