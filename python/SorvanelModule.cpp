// The Python module sorvanel: runs, a model to step by hand and sweeps, on
// the same run code as sorvanel-batch and sorvanel-sweep, so that a run
// means the same thing from a script as from the command line. Results come
// back as numpy arrays and plain Python values.

#include "Bindings.h"

#include "AtomicFile.h"
#include "CommandLine.h"
#include "Conversions.h"
#include "ToolMessage.h"

#include <exception>

using namespace sorvanel;
using namespace sorvanel::python;

PYBIND11_MODULE(_sorvanel, m)
{
    m.doc() = "The Sorvanel growth model: runs, a model to step by hand and parameter sweeps, with numpy arrays.";
    SetProgramName("sorvanel");
    m.attr("__version__") = SORVANEL_VERSION;

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const TUsageError& e) {
            PyErr_SetString(PyExc_ValueError, KeywordMessage(e.what()).c_str());
        } catch (const EConvertError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const TFileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    BindFigures(m);
    BindRuns(m);
    BindModel(m);
    BindSweep(m);
}
