#include "WindowOptions.h"

#include "Conversions.h"

#include <QLocale>

#include <charconv>
#include <cstdio>

namespace sorvanel {

const char* const WindowUsage =
    "usage: sorvanel [--seed N] [--noise TEXT] [--sphere TEXT] [--death TEXT] [--aging] [--interval MS]\n"
    "       sorvanel --help | --version\n"
    "\n"
    "Opens the window and runs the growth model in it. The options preset what the\n"
    "window starts with; the seed in use is printed on standard output, so that\n"
    "sorvanel-batch --seed N repeats the run up to the first \"new Setup\".\n"
    "  --seed N       generator seed, 0 to 4294967295 (default: from the clock)\n"
    "  --noise TEXT   noise amplitude, a real number as typed into its edit, with the\n"
    "                 system's decimal separator (default 5)\n"
    "  --sphere TEXT  sphere of influence in cells, an integer (default 20)\n"
    "  --death TEXT   death age, an integer (default 500); the run pauses at this step\n"
    "  --aging        cells older than the death age die (\"activate aging\" checked)\n"
    "  --interval MS  milliseconds from one step to the next, 0 to 3600000 (default 1, as\n"
    "                 fast as the machine goes; 100 lets a person watch the growth)\n"
    "  --version      the program's version\n"
    "Qt's own settings come from the environment (QT_QPA_PLATFORM, QT_SCALE_FACTOR).\n";

namespace {

// An edit holds at most this many characters; a longer text would be cut.
constexpr qsizetype EditLength = 32767;

bool IsPlainSeparator(const QString& separator)
{
    return separator.size() == 1 && separator.at(0).unicode() > 0x20 && separator.at(0).unicode() < 0x7f;
}

// Plain decimal digits only: no sign, no spaces, no hexadecimal.
std::optional<uint64_t> Decimal(const std::string& text, uint64_t max)
{
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    if (value > max) return std::nullopt;
    return value;
}

// A text for an edit, checked as the window converts it.
QString EditText(const std::string& option, const std::string& text, bool real)
{
    const QString shown = QString::fromLocal8Bit(text);
    if (shown.size() > EditLength)
        throw TWindowUsageError(option + ": the text is longer than the edit's " + std::to_string(EditLength) +
                                " characters");
    try {
        if (real)
            ToDouble(StrToFloat(NoiseConversionText(shown), NoiseConversionSeparator()));
        else
            StrToInt(shown.toStdString());
    } catch (const EConvertError& e) {
        // The message quotes the text as given, also where the separator
        // was handed to the conversion as ".".
        std::string message = e.Message();
        std::string handed = "'";
        handed += NoiseConversionText(shown);
        handed += '\'';
        if (real && message.starts_with(handed)) message = "'" + text + "'" + message.substr(handed.size());
        throw TWindowUsageError(option + ": " + message);
    }
    return shown;
}

} // namespace

std::string NoiseConversionText(const QString& text)
{
    const QString separator = QLocale::system().decimalPoint();
    if (separator.isEmpty() || IsPlainSeparator(separator)) return text.toStdString();
    QString handed = text;
    handed.replace(separator, QStringLiteral("."));
    return handed.toStdString();
}

char NoiseConversionSeparator()
{
    const QString separator = QLocale::system().decimalPoint();
    return IsPlainSeparator(separator) ? separator.at(0).toLatin1() : '.';
}

std::string OneLine(const std::string& message)
{
    std::string line;
    line.reserve(message.size());
    for (const char c : message) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if (c == '\r') line += "\\r";
        else if (u < 0x20 || u == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            line += escape;
        } else {
            line += c;
        }
    }
    return line;
}

TWindowOptions ParseWindowOptions(const std::vector<std::string>& arguments)
{
    TWindowOptions options;
    TWindowSettings& settings = options.Settings;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (argument.starts_with("--")) {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }
        const auto flag = [&](bool& target) {
            if (inlineValue) throw TWindowUsageError(name + " takes no value");
            target = true;
        };
        const auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw TWindowUsageError(name + " needs a value");
            return arguments[++i];
        };

        if (name == "--aging") flag(settings.Aging);
        else if (name == "--help" || name == "-h") flag(options.Help);
        else if (name == "--version") flag(options.Version);
        else if (name == "--noise") settings.Noise = EditText(name, value(), true);
        else if (name == "--sphere") settings.Sphere = EditText(name, value(), false);
        else if (name == "--death") settings.Death = EditText(name, value(), false);
        else if (name == "--seed") {
            const std::string text = value();
            const auto seed = Decimal(text, 4294967295u);
            if (!seed) throw TWindowUsageError("--seed: '" + text + "' is not a seed from 0 to 4294967295");
            settings.Seed = static_cast<uint32_t>(*seed);
        } else if (name == "--interval") {
            const std::string text = value();
            const auto interval = Decimal(text, MaxInterval);
            if (!interval)
                throw TWindowUsageError("--interval: '" + text + "' is not an interval from 0 to " +
                                        std::to_string(MaxInterval) + " milliseconds");
            settings.Interval = static_cast<int32_t>(*interval);
        } else if (argument.starts_with("-")) {
            throw TWindowUsageError("unknown option '" + name + "' (--help lists the options)");
        } else {
            throw TWindowUsageError("unexpected argument '" + argument + "' (--help lists the options)");
        }
    }
    return options;
}

} // namespace sorvanel
