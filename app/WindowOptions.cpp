/*
 * Builds the window's option table once and reads the arguments through it into a TWindowOptions
 * that starts from the form's defaults. The noise, sphere and death texts are checked with the
 * same conversions the window applies. A text that fails raises TUsageError naming its option. The
 * noise conversion swaps the system's decimal separator for "." when it is not one printable ASCII
 * character, and NoiseConversionSeparator hands the conversion the matching separator.
 */
#include "WindowOptions.h"

#include "Conversions.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace sorvanel {

namespace {

// An edit holds at most this many characters; a longer text would be cut.
constexpr qsizetype EditLength = 32767;

// Plain means exactly one character from 0x21 to 0x7e. A "," passes, but a space, a control
// character, a non-ASCII character or a two-character separator does not.
bool IsPlainSeparator(const QString& separator)
{
    return separator.size() == 1 && separator.at(0).unicode() > 0x20 && separator.at(0).unicode() < 0x7f;
}

// A text for an edit, checked as the window converts it.
QString EditText(const std::string& option, const std::string& text, bool real)
{
    const QString shown = QString::fromLocal8Bit(text);
    // The length is counted in QString units after local 8-bit decoding, not in the bytes given on
    // the command line.
    if (shown.size() > EditLength)
        throw TUsageError(option + ": the text is longer than the edit's " + std::to_string(EditLength) +
                                " characters");
    try {
        // The converted value is thrown away; only whether the conversion throws matters.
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
        // The prefix is swapped only when the message opens with the quoted handed text. For
        // example, with a non-plain separator S, "2S5x" is handed as "2.5x", and the message's
        // "'2.5x'" becomes "'2S5x'" again. Any other message is passed on unchanged.
        if (real && message.starts_with(handed)) message = "'" + text + "'" + message.substr(handed.size());
        throw TUsageError(option + ": " + message);
    }
    return shown;
}

// An edit's text: the window's defaults and its conversion are the edit's
// own, not a model's parameter.
std::function<void(TArgumentReader&, TWindowOptions&)> ReadEdit(std::string option, QString TWindowSettings::*edit,
                                                               bool real)
{
    return [option, edit, real](TArgumentReader& r, TWindowOptions& o) {
        // Plain assignment, so a later occurrence of the same option replaces the earlier one.
        o.Settings.*edit = EditText(option, r.Value(), real);
    };
}

TOptionTable<TWindowOptions> MakeTable()
{
    TOptionTable<TWindowOptions> t;
    // The bounds span the whole uint32_t range, so the cast loses nothing.
    t.Integer("--seed", "N", 0, 4294967295, "a seed", "generator seed, 0 to 4294967295 (default: from the clock)",
              [](TWindowOptions& o, int64_t v) { o.Settings.Seed = static_cast<uint32_t>(v); });
    // Captures the table by reference, so this helper is used only while MakeTable is building it.
    const auto edit = [&t](const char* name, const char* help, QString TWindowSettings::*target, bool real) {
        TOption o;
        o.Name = name;
        o.Value = "TEXT";
        o.Kind = TOptionKind::Text;
        o.Help = help;
        t.Add(o, ReadEdit(name, target, real));
    };
    edit("--noise", "noise amplitude, a real number as typed into its edit, with the system's decimal separator "
                    "(default 5)", &TWindowSettings::Noise, true);
    edit("--sphere", "sphere of influence in cells, an integer (default 20)", &TWindowSettings::Sphere, false);
    edit("--death", "death age, an integer (default 500); the run pauses at this step", &TWindowSettings::Death,
         false);
    t.Flag("--aging", "cells older than the death age die (\"activate aging\" checked)",
           [](TWindowOptions& o) { o.Settings.Aging = true; });
    TOption interval;
    interval.Name = "--interval";
    interval.Value = "MS";
    interval.Kind = TOptionKind::Integer;
    interval.Min = 0;
    interval.Max = MaxInterval;
    interval.What = "an interval";
    interval.Help = "milliseconds from one step to the next, 0 to 3600000 (default 1, as fast as the machine goes; "
                    "100 lets a person watch the growth)";
    t.Add(interval, [](TArgumentReader& r, TWindowOptions& o) {
        // r.Number bounds the value to 0 through MaxInterval, so it fits int32_t.
        o.Settings.Interval = static_cast<int32_t>(r.Number(0, MaxInterval, "an interval", "milliseconds"));
    });
    // Left out of the synopsis because WindowUsage gives "--help | --version" a line of its own.
    t.Flag("--version", "the program's version", [](TWindowOptions& o) { o.Version = true; }).InSynopsis = false;
    auto& help = t.Flag("--help", "this text", [](TWindowOptions& o) { o.Help = true; });
    help.Alias = "-h";
    help.InSynopsis = false;
    return t;
}

} // namespace

std::string NoiseConversionText(const QString& text)
{
    const QString separator = QLocale::system().decimalPoint();
    // An empty or plain separator hands the text unchanged. Otherwise each occurrence of the
    // separator becomes ".", which pairs with the '.' that NoiseConversionSeparator returns.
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

const TOptionTable<TWindowOptions>& WindowOptionTable()
{
    // A function-local static, built on the first call; later calls share the same table.
    static const TOptionTable<TWindowOptions> table = MakeTable();
    return table;
}

std::string WindowUsage()
{
    // Only --help is removed; --version stays among the listed options.
    std::vector<const TOption*> listed = WindowOptionTable().Options();
    // --help has the line of its own below the usage, and no line among the options.
    std::erase_if(listed, [](const TOption* o) { return o->Name == "--help"; });
    // The usage stays one line, as scripts and the manual page have it.
    return SynopsisLines("usage: sorvanel ", listed, 100) +
           "       sorvanel --help | --version\n"
           "\n"
           "Opens the window and runs the growth model in it. The options preset what the\n"
           "window starts with; the seed in use is printed on standard output, so that\n"
           "sorvanel-batch --seed N repeats the run up to the first \"new Setup\".\n" +
           OptionLines(listed, 17) + "Qt's own settings come from the environment (QT_QPA_PLATFORM, QT_SCALE_FACTOR).\n";
}

TWindowOptions ParseWindowOptions(const std::vector<std::string>& arguments)
{
    TWindowOptions options;
    TArgumentReader r(arguments);
    // Parse throws TUsageError on a bad option or value; options is returned only when every
    // argument was read.
    WindowOptionTable().Parse(r, options);
    return options;
}

} // namespace sorvanel
