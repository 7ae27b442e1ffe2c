// The arguments of the module's functions, read and checked as the command
// line reads and checks its options.

#include "Bindings.h"

#include "CommandLine.h"
#include "RunLimits.h"

#include <algorithm>
#include <string>

namespace sorvanel::python {

// Only a message that opens with a single option name is rewritten: no space, comma or quote may
// come before the first ": ". For example, "--until-cells: x" has its colon at 13, so the name is
// "until-cells", and with dashes turned to underscores the message becomes "until_cells: x".
std::string KeywordMessage(std::string message)
{
    // "--until-cells: ..." is "until_cells: ...".
    const size_t colon = message.find(": ");
    if (message.starts_with("--") && colon != std::string::npos &&
        message.find_first_of(" ,'") > colon) {
        std::string keyword = message.substr(2, colon - 2);
        for (char& c : keyword)
            if (c == '-') c = '_';
        message.replace(0, colon, keyword);
    }
    // A hint that ends by naming the steps option is reworded to the keyword, e.g. "... give
    // --steps" becomes "... give steps".
    const std::string giveSteps = "give --steps";
    if (message.ends_with(giveSteps)) message.replace(message.size() - giveSteps.size(), giveSteps.size(), "give steps");
    return message;
}

[[noreturn]] void Refuse(const std::string& message) { throw py::value_error(KeywordMessage(message)); }

int64_t IntegerArgument(const py::handle& value, const char* name, int64_t low, int64_t high, const char* what)
{
    // A bool is refused first because Python's bool is an int subclass, and PyNumber_Index would
    // take True as 1.
    if (py::isinstance<py::bool_>(value))
        throw py::type_error(std::string(name) + ": expected an integer, not a bool");
    // PyNumber_Index returns a new reference, or null with a TypeError already set for an object
    // that is not an index; the steal below owns that reference.
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) throw py::error_already_set();
    const py::object number = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    // On a value beyond long long, overflow is set to 1 or -1. A -1 result is an error only when
    // an exception is pending, since -1 is also a real value.
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    // The message shows str of the index, so a numpy integer is written as its plain value.
    if (overflow != 0 || v < low || v > high)
        throw py::value_error(std::string(name) + ": '" + py::str(number).cast<std::string>() + "' is not " + what +
                              " from " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

int64_t IntegerArgument(const py::handle& value, const TOption& option)
{
    // The keyword, not the option name, is used, so the range message already names the Python
    // keyword.
    const std::string keyword = option.Keyword();
    return IntegerArgument(value, keyword.c_str(), option.Min, option.Max, option.What.c_str());
}

std::vector<std::pair<std::string, const TOption*>> Keywords(const std::vector<const TOption*>& options)
{
    std::vector<std::pair<std::string, const TOption*>> keywords;
    // Options with a NotInPython text have no keyword and are left out of every list built from
    // this one.
    for (const TOption* o : options)
        if (o->NotInPython.empty()) keywords.emplace_back(o->Keyword(), o);
    return keywords;
}

TParameterArguments ParameterKeywords(const char* function, const py::kwargs& params,
                                      const std::vector<const TOption*>& options)
{
    TParameterArguments parameters;
    for (const auto& [key, value] : params) {
        const std::string name = py::str(key).cast<std::string>();
        // Only options that set a model parameter can match. The search is linear over the table
        // for each key.
        const auto is = [&name](const TOption* o) { return !o->Parameter.empty() && o->Keyword() == name; };
        const auto option = std::find_if(options.begin(), options.end(), is);
        if (option == options.end())
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name + "'");
        // The keyword sphere_scale is the parameter sphere-scale.
        parameters.emplace_back((*option)->Parameter, py::reinterpret_borrow<py::object>(value));
    }
    return parameters;
}

std::string KeywordLines(const std::vector<const TOption*>& options, const std::vector<std::string>& skip)
{
    std::string text;
    for (const auto& [keyword, option] : Keywords(options))
        if (std::find(skip.begin(), skip.end(), keyword) == skip.end())
            text += keyword + ": " + option->Help + ".\n";
    return text;
}

// A str is kept as written, and an int or float becomes its repr; e.g. 0.1 gives "0.1". The
// model's conversions then judge either one.
std::string TextArgument(const py::handle& value, const char* name)
{
    if (py::isinstance<py::str>(value)) {
        std::string text = value.cast<std::string>();
        // No number holds one, and a message would end at it.
        if (text.find('\0') != std::string::npos)
            throw py::value_error(std::string(name) + ": the text holds a NUL character");
        return text;
    }
    // bool is excluded here because it would otherwise pass as an int; CheckRun turns bools into
    // "1" or "0" before this is reached.
    if (!py::isinstance<py::bool_>(value) && (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
        return py::repr(value).cast<std::string>();
    throw py::type_error(std::string(name) + ": expected a text or a number, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

int32_t GridArgument(const py::handle& value)
{
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        if (text == "auto") return AutoGrid;
        throw py::value_error("grid: " + NotAGrid(text));
    }
    // The full int64 range makes IntegerArgument refuse only non-integers and values beyond int64.
    // Every other size out of range gets NotAGrid's wording below.
    const int64_t size = IntegerArgument(value, "grid", INT64_MIN, INT64_MAX, "a grid size");
    if (size < MinGrid || size > MaxGrid) throw py::value_error("grid: " + NotAGrid(std::to_string(size)));
    return static_cast<int32_t>(size);
}

TCheckedRun CheckRun(const py::handle& seed, const py::handle& steps, const std::string& model,
                     const TParameterArguments& parameters, const py::handle& grid, bool stopAtEdge,
                     const TRunExtras& extras)
{
    TCheckedRun run;
    TRunSettings& s = run.Settings;
    const TOptionTable<TRunOptions>& options = RunOptionTable();
    // The seed's range check comes from the option table, so the narrowing cast keeps the value.
    s.Seed = static_cast<uint32_t>(IntegerArgument(seed, options["--seed"]));
    s.Grid = GridArgument(grid);
    if (!extras.UntilCells.is_none()) s.UntilCells = IntegerArgument(extras.UntilCells, options["--until-cells"]);
    if (!extras.UntilRadius.is_none()) s.UntilRadius = IntegerArgument(extras.UntilRadius, options["--until-radius"]);
    s.CellPixels = static_cast<int32_t>(IntegerArgument(extras.CellPixels, options["--cell-pixels"]));
    if (!IsCellPixels(s.CellPixels)) throw py::value_error("cell_pixels: '" + std::to_string(s.CellPixels) + "' is not 1, 2 or 4");
    // Without a threads keyword, DefaultThreads(1) picks the count.
    s.Threads = extras.Threads.is_none() ? DefaultThreads(1)
                                         : static_cast<int32_t>(IntegerArgument(extras.Threads, options["--threads"]));
    s.StopAtEdge = stopAtEdge;
    // A parameter given as None is the model's default; a flag is a bool.
    TParameterTexts texts;
    for (const auto& [name, value] : parameters) {
        if (value.is_none()) continue;
        if (py::isinstance<py::bool_>(value))
            texts.emplace_back(name, value.cast<bool>() ? "1" : "0");
        else
            texts.emplace_back(name, TextArgument(value, name.c_str()));
    }
    // The model is set before the steps because DefaultSteps reads the settings SetModel filled
    // in, and the stop rules can only be checked once steps are known. Usage errors from these
    // calls are reworded to keyword names by Refuse; errors raised earlier are Python exceptions
    // already.
    try {
        SetModel(s, model, texts);
        s.Steps = steps.is_none()
                      ? DefaultSteps(s)
                      : static_cast<int32_t>(IntegerArgument(steps, options["--steps"]));
        CheckStopRulesCanBeMet(s);
    } catch (const TUsageError& e) {
        Refuse(e.what());
    }
    return run;
}

py::dict ParametersOf(const TRunSettings& settings)
{
    py::dict d;
    const TModelInfo& model = settings.Info();
    // Values is indexed in step with the model's Parameters. A flag becomes a bool, an integer an
    // int, and anything else a float.
    for (size_t i = 0; i < model.Parameters.size(); ++i) {
        const TModelParameter& p = model.Parameters[i];
        if (p.Kind == TParameterKind::Flag)
            d[p.Name.c_str()] = py::bool_(settings.Values[i] != 0);
        else if (p.Kind == TParameterKind::Integer)
            d[p.Name.c_str()] = py::int_(static_cast<int64_t>(settings.Values[i]));
        else
            d[p.Name.c_str()] = py::float_(settings.Values[i]);
    }
    return d;
}

bool TInterruptPoll::StopNow()
{
    // The shared flag is checked first, so every thread stops once the owner has seen a signal.
    if (FInterrupted.load()) return true;
    if (std::this_thread::get_id() != FOwner) return false;
    const auto now = std::chrono::steady_clock::now();
    // The last check time starts at construction, so the first look at the signals comes at least
    // 100 ms after the poll is made.
    if (now - FLast < std::chrono::milliseconds(100)) return false;
    FLast = now;
    const py::gil_scoped_acquire gil;
    // PyErr_CheckSignals returns nonzero when a handler raised, and it leaves that exception set
    // for the caller to rethrow.
    if (PyErr_CheckSignals() != 0) FInterrupted.store(true);
    return FInterrupted.load();
}

} // namespace sorvanel::python
