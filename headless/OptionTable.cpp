/*
 * Builds the option entries that come from the model registry, and turns a list of options into
 * usage text: a synopsis line and a column of help, both wrapped word by word at a width.
 * ParameterOptions merges each parameter name across every model that lists it and takes its kind
 * from all of them. ModelOption lists the registry's models in its help. OptionLines wraps each
 * help paragraph with Wrapped, and CheckInteger repeats the parser's bound check for callers that
 * already hold a number.
 */
#include "OptionTable.h"

#include <algorithm>
#include <sstream>

namespace sorvanel {

// Strips a leading "--" only, so a name such as "-h" keeps its dash and comes out as "_h".
std::string TOption::Keyword() const
{
    std::string keyword = Name.starts_with("--") ? Name.substr(2) : Name;
    for (char& c : keyword)
        if (c == '-') c = '_';
    return keyword;
}

std::string TOption::SynopsisText() const
{
    // A flag gives "[--flag]" and an option with a place-holder gives "[--steps N]", so one
    // synopsis part may span two words.
    return "[" + Name + (Value.empty() ? "" : " " + Value) + "]";
}

namespace {

// Holds what the registry says of one parameter name across models. The first model's entry
// supplies the help and default, Flag stays true only while every model having it calls it a flag,
// and Models collects the model names in registry order.
struct TParameterUnion {
    const TModelParameter* First = nullptr;
    bool Flag = true;
    std::vector<std::string> Models;
};

// Joins names as English: {"a"} gives "a", {"a", "b"} gives "a and b", {"a", "b", "c"} gives "a, b
// and c", and none gives an empty text.
std::string JoinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace

std::vector<TOption> ParameterOptions(bool lists)
{
    // A vector of pairs rather than a map keeps the first-seen order, which is the registry's
    // order; each lookup is a linear scan.
    std::vector<std::pair<std::string, TParameterUnion>> found;
    for (const TModelInfo* model : Models())
        for (const TModelParameter& p : model->Parameters) {
            auto at = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first == p.Name; });
            if (at == found.end()) {
                found.emplace_back(p.Name, TParameterUnion{&p, true, {}});
                at = found.end() - 1;
            }
            // A single model that takes the parameter as something other than a flag makes the
            // whole option a text, or a list.
            at->second.Flag = at->second.Flag && p.Kind == TParameterKind::Flag;
            at->second.Models.push_back(model->Name);
        }
    std::vector<TOption> options;
    for (const auto& [name, u] : found) {
        TOption o;
        o.Name = "--" + name;
        o.Parameter = name;
        // For example "the model a's" for one model, or "the models a and b's" for two.
        const std::string whose = (u.Models.size() > 1 ? "the models " : "the model ") + JoinNames(u.Models) + "'s";
        // A program that takes lists turns a flag into a choice, so a batch can run with it off,
        // on or both.
        if (u.Flag && lists) {
            o.Kind = TOptionKind::Choice;
            o.Value = "WHICH";
            o.Choices = {"off", "on", "both"};
            o.Help = u.First->Help + ": off, on or both (default off; " + whose + ")";
        } else if (u.Flag) {
            o.Kind = TOptionKind::Flag;
            o.Help = u.First->Help + " (" + whose + ")";
        } else {
            o.Kind = lists ? TOptionKind::List : TOptionKind::Text;
            o.Value = lists ? "LIST" : "TEXT";
            o.Help = u.First->Help + (lists ? ", a list" : "") + " (default " + u.First->Default + "; " + whose + ")";
        }
        options.push_back(std::move(o));
    }
    return options;
}

TOption ModelOption(bool list)
{
    TOption o;
    o.Name = "--model";
    o.Value = list ? "LIST" : "NAME";
    o.Kind = list ? TOptionKind::List : TOptionKind::Text;
    o.Help = std::string(list ? "the growth models, each run over its own parameters' lists" : "the growth model") +
             " (default " + DefaultModel().Name + "): ";
    const std::vector<const TModelInfo*>& models = Models();
    for (size_t i = 0; i < models.size(); ++i)
        o.Help += (i ? "; " : "") + models[i]->Name + ", " + models[i]->Help;
    return o;
}

// Wraps greedily: a word joins the line if a space and the word still fit within width; otherwise
// a new line starts with indent spaces. A word longer than the room still goes on an empty line,
// so that line exceeds width. Runs of whitespace collapse to one space. Example: first 10, width
// 20, "aaaa bbbbb cc": "aaaa" reaches 14, "bbbbb" reaches exactly 20 and stays, and "cc" would
// reach 23, so it starts the next line.
std::string Wrapped(const std::string& text, size_t first, size_t indent, size_t width)
{
    std::istringstream words(text);
    std::string out;
    size_t at = first;
    bool lineEmpty = true;
    for (std::string word; words >> word;) {
        if (!lineEmpty && at + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineEmpty = false;
    }
    return out;
}

std::string SynopsisLines(const std::string& head, const std::vector<const TOption*>& options, size_t width)
{
    std::string parts;
    for (const TOption* o : options)
        if (o->InSynopsis) parts += (parts.empty() ? "" : " ") + o->SynopsisText();
    // Brackets are kept whole: a part is one word for the wrapping.
    std::string line = head;
    std::string out;
    std::istringstream items(parts);
    const size_t indent = head.size();
    std::string item;
    std::vector<std::string> whole;
    // Regroups words up to each one ending in ']', so "[--steps" and "N]" become the single item
    // "[--steps N]". The items are then wrapped as Wrapped does, with the head counted on the
    // first line.
    for (std::string word; items >> word;) {
        item += (item.empty() ? "" : " ") + word;
        if (word.back() == ']') {
            whole.push_back(item);
            item.clear();
        }
    }
    size_t at = head.size();
    out = head;
    bool first = true;
    for (const std::string& w : whole) {
        if (!first && at + 1 + w.size() > width) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++at;
        }
        out += w;
        at += w.size();
        first = false;
    }
    return out + "\n";
}

std::string OptionLines(const std::vector<const TOption*>& options, size_t column, size_t width)
{
    std::string out;
    for (const TOption* o : options) {
        std::string head = "  " + o->Name + (o->Value.empty() ? "" : " " + o->Value);
        // At least one space must separate name and help. With column 24, a 23-character head gets
        // one space, and a 24-character head puts its help on the next line, indented to the
        // column.
        if (head.size() + 1 > column) {
            out += head + "\n" + std::string(column, ' ');
        } else {
            out += head + std::string(column - head.size(), ' ');
        }
        out += Wrapped(o->Help, column, column, width) + "\n";
    }
    return out;
}

void CheckInteger(const TOption& option, int64_t value, const std::string& name)
{
    // Both bounds are inclusive: Min and Max themselves pass.
    if (value < option.Min || value > option.Max)
        throw TUsageError(name + ": '" + std::to_string(value) + "' is not " + option.What + " from " +
                          std::to_string(option.Min) + " to " + std::to_string(option.Max));
}

} // namespace sorvanel
