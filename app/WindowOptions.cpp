#include "WindowOptions.h"

#include "Conversions.h"

#include <QLocale>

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

// A text for an edit, checked as the window converts it.
QString EditText(const std::string& option, const std::string& text, bool real)
{
    const QString shown = QString::fromLocal8Bit(text);
    if (shown.size() > EditLength)
        throw TUsageError(option + ": the text is longer than the edit's " + std::to_string(EditLength) +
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
        throw TUsageError(option + ": " + message);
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

TWindowOptions ParseWindowOptions(const std::vector<std::string>& arguments)
{
    TWindowOptions options;
    TWindowSettings& settings = options.Settings;
    TArgumentReader r(arguments);
    while (r.Next()) {
        const std::string& name = r.Name();
        if (name == "--aging") settings.Aging = r.Flag();
        else if (name == "--help" || name == "-h") options.Help = r.Flag();
        else if (name == "--version") options.Version = r.Flag();
        else if (name == "--noise") settings.Noise = EditText(name, r.Value(), true);
        else if (name == "--sphere") settings.Sphere = EditText(name, r.Value(), false);
        else if (name == "--death") settings.Death = EditText(name, r.Value(), false);
        else if (name == "--seed") settings.Seed = static_cast<uint32_t>(r.Number(0, 4294967295u, "a seed"));
        else if (name == "--interval")
            settings.Interval = static_cast<int32_t>(r.Number(0, MaxInterval, "an interval", "milliseconds"));
        else r.Unexpected();
    }
    return options;
}

} // namespace sorvanel
