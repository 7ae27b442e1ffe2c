// The figures of any cluster: dimension() on a mask of one's own, and the
// DimensionFit it and a run's estimates come back as.

#include "Bindings.h"

#include "BoxCounting.h"
#include "CellMask.h"
#include "Sandbox.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel::python {

namespace {

// dimension(): the estimate of any picture of one's own.
py::object Dimension(const py::object& mask, const std::string& method, const py::object& centre, uint64_t seed)
{
    // numpy.asarray accepts any array-like, such as nested lists, so the dimension count is
    // checked on the converted array before its shape is read.
    const py::module_ numpy = py::module_::import("numpy");
    const py::object array = numpy.attr("asarray")(mask);
    const int dimensions = array.attr("ndim").cast<int>();
    if (dimensions != 2)
        throw py::value_error("mask: a 2-D array is needed, not one of " + std::to_string(dimensions) +
                              (dimensions == 1 ? " dimension" : " dimensions"));
    // Every nonzero entry becomes 1, whatever the dtype, and ascontiguousarray gives a row-major
    // buffer. data() is then rows of cols bytes, the layout FromBytes is handed.
    const auto bytes = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>(
        numpy.attr("ascontiguousarray")(array.attr("__ne__")(0).attr("astype")(numpy.attr("uint8"))));
    const size_t rows = static_cast<size_t>(bytes.shape(0)), cols = static_cast<size_t>(bytes.shape(1));
    TCellMask cells;
    {
        // The interpreter's lock is released while the mask is built; the local array keeps the
        // bytes alive.
        const py::gil_scoped_release free;
        cells = TCellMask::FromBytes(bytes.data(), cols, rows);
    }
    // An empty mask and a single cell are refused before any method runs, so a bad mask is
    // reported even when the method name is also bad.
    if (cells.Empty()) throw py::value_error("mask: no cell is set, so there is no cluster to measure");
    if (cells.Count() == 1) throw py::value_error("mask: one cell alone has no dimension");
    // Left empty when the chosen fit finds the cluster too small; the caller then gets None.
    std::optional<TDimensionFit> fit;
    if (method == "box") {
        const py::gil_scoped_release free;
        fit = BoxCountingDimension(cells);
    } else if (method == "sandbox") {
        const py::gil_scoped_release free;
        fit = SandboxDimension(cells, seed);
    } else if (method == "mass_radius") {
        std::vector<TCellPoint> points;
        int64_t sumX = 0, sumY = 0;
        for (int64_t y = 0; y < cells.Height(); ++y)
            for (int64_t x = 0; x < cells.Width(); ++x)
                if (cells.At(x, y)) {
                    // Points carry the column and row plus the mask's Left and Top offsets.
                    points.push_back({static_cast<int32_t>(cells.Left() + x), static_cast<int32_t>(cells.Top() + y)});
                    sumX += points.back().x;
                    sumY += points.back().y;
                }
        TCellPoint about;
        if (centre.is_none()) {
            // The cell nearest the centroid, whether it is set or not.
            const double n = static_cast<double>(points.size());
            // The mean is rounded half away from zero: cells at x 0 and 1 give 0.5, which rounds
            // to 1.
            about = {static_cast<int32_t>(std::lround(sumX / n)), static_cast<int32_t>(std::lround(sumY / n))};
        } else {
            const auto at = centre.cast<std::pair<int64_t, int64_t>>();
            // The centre is (row, column), so its first value is bounded by rows and its second by
            // cols; it is swapped to (x, y) below.
            if (at.first < 0 || at.second < 0 || static_cast<size_t>(at.first) >= rows ||
                static_cast<size_t>(at.second) >= cols)
                throw py::value_error("centre: (" + std::to_string(at.first) + ", " + std::to_string(at.second) +
                                      ") lies outside the " + std::to_string(rows) + " x " + std::to_string(cols) +
                                      " mask");
            about = {static_cast<int32_t>(at.second), static_cast<int32_t>(at.first)};
        }
        fit = MassRadiusDimension(points, about);
    } else {
        throw py::value_error("method: '" + method + "' is not \"box\", \"sandbox\" or \"mass_radius\"");
    }
    // The fit is cast to a new Python DimensionFit.
    return fit ? py::cast(*fit) : py::none();
}

} // namespace

void BindFigures(py::module_& m)
{
    py::class_<TDimensionFit>(m, "DimensionFit", "An estimate of a cluster's dimension and the line it comes from.")
        .def_property_readonly("value", [](const TDimensionFit& f) { return f.Dimension; }, "the dimension")
        .def_property_readonly("se", [](const TDimensionFit& f) { return f.StandardError; },
                               "standard error of the slope, from the scatter about the line")
        .def_property_readonly("fit_min", [](const TDimensionFit& f) { return f.InnerRadius; },
                               "smallest scale of the fit, in cells (radius, box side, sandbox side or Rg)")
        .def_property_readonly("fit_max", [](const TDimensionFit& f) { return f.OuterRadius; }, "largest scale of the fit")
        .def_property_readonly("points", [](const TDimensionFit& f) {
            // The points are flattened row by row, log scale then log mass, into an n x 2 array.
            std::vector<double> xy;
            for (const TLogPoint& p : f.Points) xy.insert(xy.end(), {p.LogScale, p.LogMass});
            return OwnedArray(std::move(xy), {static_cast<py::ssize_t>(f.Points.size()), 2});
        }, "float64 array n x 2: natural logs of scale and of mass (or count) of the points fitted")
        // Inside a pickled RunResult, as a plain tuple of the fit.
        .def(py::pickle(
            [](const TDimensionFit& f) {
                py::list points;
                for (const TLogPoint& p : f.Points) points.append(py::make_tuple(p.LogScale, p.LogMass));
                // The tuple also carries Radii, which no property shows, so an unpickled fit keeps
                // it.
                return py::make_tuple(f.Dimension, f.StandardError, f.InnerRadius, f.OuterRadius, f.Radii, points);
            },
            [](const py::tuple& t) {
                // The restore side accepts only the six-part tuple the pickle side writes, in the
                // same order.
                if (t.size() != 6) throw py::value_error("a pickled DimensionFit of " + std::to_string(t.size()) + " parts");
                TDimensionFit f;
                f.Dimension = t[0].cast<double>();
                f.StandardError = t[1].cast<double>();
                f.InnerRadius = t[2].cast<double>();
                f.OuterRadius = t[3].cast<double>();
                f.Radii = t[4].cast<int>();
                for (const py::handle& p : t[5].cast<py::list>()) {
                    const auto xy = p.cast<std::pair<double, double>>();
                    f.Points.push_back({xy.first, xy.second});
                }
                return f;
            }))
        .def("__repr__", [](const TDimensionFit& f) {
            // snprintf cuts the text off rather than overrunning the 128 bytes.
            char text[128];
            std::snprintf(text, sizeof text, "<sorvanel.DimensionFit %.4f ± %.4f over %g..%g>", f.Dimension,
                          f.StandardError, f.InnerRadius, f.OuterRadius);
            return std::string(text);
        });

    // The method defaults to box counting, and seed 1 matters only to the sandbox method.
    m.def("dimension", &Dimension, py::arg("mask"), py::arg("method") = "box", py::arg("centre") = py::none(),
          py::arg("seed") = 1,
          "The dimension of the cells set (nonzero) in a 2-D array, as a DimensionFit, or None when the cluster "
          "is too small: method box (box counting), sandbox (seeded) or mass_radius (about centre, a (row, "
          "column), by default the cell nearest the centroid).\n\n"
          "mask: the 2-D array; its nonzero cells are the cluster.\n"
          "method: \"box\", \"sandbox\" or \"mass_radius\".\n"
          "centre: (row, column) of the mass-radius centre, or None for the cell nearest the centroid.\n"
          "seed: the seed that draws the sandbox centres.");
}

} // namespace sorvanel::python
