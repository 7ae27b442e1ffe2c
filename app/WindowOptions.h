#pragma once
// The window's command line. It presets what the user could set in the
// window (the edits, the check box) and what only a run can be repeated by
// (the generator's seed), and the timer's interval. The texts are checked
// as the window will read them, before there is a window: a bad one gets
// a one-line message and exit 2, as with the batch runner.

#include "CommandLine.h"
#include "OptionTable.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanel {

// What the window starts with; the defaults are those of its form.
struct TWindowSettings {
    QString Noise = QStringLiteral("5");
    QString Sphere = QStringLiteral("20");
    QString Death = QStringLiteral("500");
    bool Aging = false;
    // Unset: a seed from the clock.
    std::optional<uint32_t> Seed;
    int32_t Interval = 1;
};

struct TWindowOptions {
    TWindowSettings Settings;
    bool Help = false;
    bool Version = false;
};

constexpr int32_t MaxInterval = 3600000;
constexpr int ExitBadInput = 2;

// The window's options, as the parser, --help and the manual page made from
// it read them.
const TOptionTable<TWindowOptions>& WindowOptionTable();

// Reads the arguments after the program name. Options take their value from
// the next argument (so "--noise -3" works) or after "=". A later option
// replaces an earlier one. Throws TUsageError.
TWindowOptions ParseWindowOptions(const std::vector<std::string>& arguments);

// The noise text as the conversion takes it, and the separator it takes:
// the system's decimal separator when it is one printable ASCII character,
// otherwise "." in its place.
std::string NoiseConversionText(const QString& text);
char NoiseConversionSeparator();

// --help: the usage line, then every option of the table but --help.
std::string WindowUsage();

} // namespace sorvanel
