#pragma once
// A program's options as one table: each entry names the option, the kind
// of value it takes with its bounds, where the value goes and its help. The
// parser, --help (and so the manual page made from it) and Python's checks
// of the matching keywords all read the same entries, so an option cannot
// be taken by one and missing from another.
//
// A model's own parameters join every table from the registry: one option a
// parameter name, whichever models have it, so that a new model's options
// appear without an edit here or in the programs.

#include "ClusterModel.h"
#include "CommandLine.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

enum class TOptionKind {
    Flag,    // no value
    Integer, // plain decimal from Min to Max
    Text,    // any text, judged where it goes
    File,    // a file name, not empty
    Folder,  // a folder, not empty
    Seconds, // a positive number of seconds
    List,    // comma-separated texts
    Choice,  // one of Choices
};

// What every reader of the table needs of an option; the program's parser
// adds where the value goes (TOptionTable below).
struct TOption {
    std::string Name;  // "--until-cells"
    std::string Alias; // "-h"; empty for none
    // The value's place-holder in --help ("K"); empty for a flag.
    std::string Value;
    TOptionKind Kind = TOptionKind::Flag;
    // One paragraph; the usage wraps it.
    std::string Help;
    // An integer's bounds, and what it is in messages ("a cell count").
    int64_t Min = 0;
    int64_t Max = 0;
    std::string What;
    std::vector<std::string> Choices;
    // A model's parameter: its name; empty for the program's own options.
    std::string Parameter;
    // Why the matching Python function has no keyword for this option;
    // empty when it has one (Keyword()).
    std::string NotInPython;
    // Shown in the usage line (not --help and --version, which have their
    // own line).
    bool InSynopsis = true;
    // Parsing ends after this option (a command's --help).
    bool Ends = false;

    // The Python keyword: "--until-cells" is "until_cells".
    std::string Keyword() const;
    // "[--steps N]" for the usage line.
    std::string SynopsisText() const;
};

// The options of every model's parameters, union by name, in the order of
// the registry: a flag where every model that has it takes it as a flag,
// else a text the model converts (in a program that takes lists, a list).
std::vector<TOption> ParameterOptions(bool lists);
// "--model NAME" with the registry's names, and its help.
TOption ModelOption(bool list);

// "usage: PROGRAM " and the synopsis of the options, wrapped at width with
// the continuation lines under the first option.
std::string SynopsisLines(const std::string& head, const std::vector<const TOption*>& options, size_t width = 88);
// "  --name VALUE  help" for each option, the help from column on, wrapped
// at width; a name too long for the column puts its help on the next line.
std::string OptionLines(const std::vector<const TOption*>& options, size_t column, size_t width = 88);
// A text wrapped at width, its first line after first characters already
// on the line, the others indented by indent.
std::string Wrapped(const std::string& text, size_t first, size_t indent, size_t width = 88);

// An integer option's value checked as the parser checks it, for a caller
// that holds the number already (Python): "NAME: 'V' is not WHAT from LOW
// to HIGH", with the name as given.
void CheckInteger(const TOption& option, int64_t value, const std::string& name);

// The table of one program: the entries and where each value goes in T.
template <class T>
class TOptionTable {
public:
    struct TEntry : TOption {
        std::function<void(TArgumentReader&, T&)> Read;
    };

    TEntry& Add(TOption option, std::function<void(TArgumentReader&, T&)> read)
    {
        TEntry entry;
        static_cast<TOption&>(entry) = std::move(option);
        entry.Read = std::move(read);
        FEntries.push_back(std::move(entry));
        return FEntries.back();
    }

    TEntry& Flag(std::string name, std::string help, std::function<void(T&)> set)
    {
        TOption o;
        o.Name = std::move(name);
        o.Help = std::move(help);
        return Add(std::move(o), [set](TArgumentReader& r, T& t) {
            r.Flag();
            set(t);
        });
    }

    TEntry& Integer(std::string name, std::string value, int64_t min, int64_t max, std::string what, std::string help,
                    std::function<void(T&, int64_t)> set)
    {
        TOption o;
        o.Name = std::move(name);
        o.Value = std::move(value);
        o.Kind = TOptionKind::Integer;
        o.Min = min;
        o.Max = max;
        o.What = std::move(what);
        o.Help = std::move(help);
        return Add(std::move(o), [set, min, max, what = o.What](TArgumentReader& r, T& t) {
            set(t, static_cast<int64_t>(r.Number(static_cast<uint64_t>(min), static_cast<uint64_t>(max), what)));
        });
    }

    // A text, a file or a folder (the last two never empty).
    TEntry& Text(std::string name, std::string value, TOptionKind kind, std::string help,
                 std::function<void(T&, std::string)> set)
    {
        TOption o;
        o.Name = std::move(name);
        o.Value = std::move(value);
        o.Kind = kind;
        o.Help = std::move(help);
        return Add(std::move(o), [set, kind](TArgumentReader& r, T& t) {
            set(t, kind == TOptionKind::File     ? r.NonEmptyValue("a file name")
                   : kind == TOptionKind::Folder ? r.NonEmptyValue("a folder")
                                                 : r.Value());
        });
    }

    TEntry& Seconds(std::string name, std::string help, std::function<void(T&, double)> set)
    {
        TOption o;
        o.Name = std::move(name);
        o.Value = "SECONDS";
        o.Kind = TOptionKind::Seconds;
        o.Help = std::move(help);
        return Add(std::move(o), [set](TArgumentReader& r, T& t) { set(t, r.Seconds()); });
    }

    const TEntry* Find(std::string_view name) const
    {
        for (const TEntry& e : FEntries)
            if (e.Name == name || (!e.Alias.empty() && e.Alias == name)) return &e;
        return nullptr;
    }
    // The entry of that name, for a caller that knows it is there.
    const TOption& operator[](std::string_view name) const
    {
        const TEntry* e = Find(name);
        if (!e) throw std::logic_error("no option " + std::string(name));
        return *e;
    }

    // Every option, in the table's order.
    std::vector<const TOption*> Options() const
    {
        std::vector<const TOption*> options;
        for (const TEntry& e : FEntries) options.push_back(&e);
        return options;
    }

    // Reads every argument left; an option the table has not is refused.
    void Parse(TArgumentReader& r, T& target) const
    {
        while (r.Next()) {
            const TEntry* e = Find(r.Name());
            if (!e) r.Unexpected();
            e->Read(r, target);
            if (e->Ends) return;
        }
    }

private:
    // A deque keeps the entries where they are as the table grows.
    std::deque<TEntry> FEntries;
};

} // namespace sorvanel
