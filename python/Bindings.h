// What the files of the Python module share: the arguments read and
// checked as the command line checks them, the C++ value of a bound object,
// numpy arrays that own their data, Ctrl-C seen from the threads that run,
// and the functions that bind each group of classes.

#pragma once

#include "GrowthRun.h"
#include "RunPoll.h"
#include "OptionTable.h"
#include "RunOptions.h"
#include "RunSettings.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace sorvanel::python {

// The option names of the command line are the keyword names here: a
// message that starts with an option's name starts with the keyword's.
std::string KeywordMessage(std::string message);

[[noreturn]] void Refuse(const std::string& message);

// An integer argument: anything Python can use as an index (int, numpy
// integers), refused with the command line's wording outside low..high.
int64_t IntegerArgument(const py::handle& value, const char* name, int64_t low, int64_t high, const char* what);

// An integer keyword of a program's option, checked against the option's
// bounds in its table.
int64_t IntegerArgument(const py::handle& value, const TOption& option);

// A parameter text: a str as it is, or a number written as Python writes
// it; the model's conversions then judge it as they judge an edit's text.
std::string TextArgument(const py::handle& value, const char* name);

// A grid: "auto" or a size.
int32_t GridArgument(const py::handle& value);

// The stop rules, the picture's scale and the threads of a run.
struct TRunExtras {
    py::object UntilCells = py::none();
    py::object UntilRadius = py::none();
    py::object CellPixels = py::int_(4);
    py::object Threads = py::none();
};

// The settings of the run the arguments make, checked as the command line
// checks them.
struct TCheckedRun {
    TRunSettings Settings;
};

// A model's parameters as keywords, by name; None is the model's default.
using TParameterArguments = std::vector<std::pair<std::string, py::object>>;

TCheckedRun CheckRun(const py::handle& seed, const py::handle& steps, const std::string& model,
                     const TParameterArguments& parameters, const py::handle& grid, bool stopAtEdge,
                     const TRunExtras& extras = {});

// The keywords a function takes beyond its own, the options of a table
// that have one: (keyword, option) in the table's order.
std::vector<std::pair<std::string, const TOption*>> Keywords(const std::vector<const TOption*>& options);
// The **params of a call as a model's parameters: each must be the keyword
// of one of the table's parameter options (else TypeError, as Python says
// of an unknown keyword); whether the chosen model has it is the model's
// check.
TParameterArguments ParameterKeywords(const char* function, const py::kwargs& params,
                                      const std::vector<const TOption*>& options);
// "name: help" a line, for the keywords a docstring lists, with the
// program's help of each.
std::string KeywordLines(const std::vector<const TOption*>& options, const std::vector<std::string>& skip = {});

// The model's parameters of a run, as a dict by name (a flag a bool).
py::dict ParametersOf(const TRunSettings& settings);

// The C++ value of a bound object. An object made by __new__ alone, without
// its constructor, has none, and a method called on it through its class
// may be handed anything: both are refused.
template <class T>
T& Made(const py::handle& self)
{
    const char* name = py::detail::get_type_info(typeid(T))->type->tp_name;
    if (!py::isinstance<T>(self)) throw py::type_error(std::string("expected a ") + name);
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    py::detail::value_and_holder held = instance->get_value_and_holder(py::detail::get_type_info(typeid(T)), false);
    if (!held || !held.holder_constructed() || !held.value_ptr())
        throw py::type_error(std::string("this ") + name + " was not made by its constructor");
    return *static_cast<T*>(held.value_ptr());
}

// A property or method of a bound object, through Made.
template <class T, class F>
auto On(F read)
{
    return [read](const py::object& self) { return read(Made<T>(self)); };
}

// A numpy array that owns the vector it is made of.
template <class T>
py::array_t<T> OwnedArray(std::vector<T>&& data, std::vector<py::ssize_t> shape)
{
    auto* owned = new std::vector<T>(std::move(data));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, owned->data(), release);
}

// Ctrl-C during a long run, as the interpreter's signal handlers see it.
// Only the thread that made the poll (the one that called into the module)
// looks, at most ten times a second, taking the interpreter's lock only for
// that moment; a handler that raised leaves its exception pending there.
// Every other thread sees the interrupt once that one has.
class TInterruptPoll : public TRunPoll {
public:
    bool StopNow() override;
    bool Interrupted() const { return FInterrupted.load(); }

private:
    const std::thread::id FOwner = std::this_thread::get_id();
    std::chrono::steady_clock::time_point FLast = std::chrono::steady_clock::now();
    std::atomic<bool> FInterrupted{false};
};

// The groups of the module, in the order the module binds them.
void BindFigures(py::module_& m);
void BindRuns(py::module_& m);
void BindModel(py::module_& m);
void BindSweep(py::module_& m);

} // namespace sorvanel::python
