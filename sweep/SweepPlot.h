#pragma once
// The pictures of a sweep's report, drawn off screen: the dimension plot
// (Qt Charts, as PNG and as SVG) and the contact sheet of clusters. Drawing
// needs the application object that OffscreenApplication makes; nothing
// here needs a display.

#include <QColor>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QApplication;

namespace sorvanel {

// The plot's size in pixels, for the PNG and as the SVG's view box.
constexpr int PlotWidth = 1200;
constexpr int PlotHeight = 800;

struct TPlotPoint {
    double X = 0;
    double Mean = 0;
    std::optional<double> Deviation; // empty for a single value
};

struct TPlotSeries {
    std::string Name;
    std::vector<TPlotPoint> Points; // in increasing X
};

struct TDimensionPlot {
    std::string Title;
    std::string XTitle;
    std::string YTitle;
    std::vector<TPlotSeries> Series;
    // Single values drawn as marks of their own, under this legend name.
    std::string MarkedName;
    std::vector<std::pair<double, double>> Marked;
    // A logarithmic x axis, and the deviation as a band about each line
    // rather than error bars: for series of many points.
    bool LogX = false;
};

// The colour of the series at an index: distinct for the first ten, then
// the same colours again with a dashed line.
QColor SeriesColour(size_t series);

// Writes both files atomically. Throws TFileError.
void WriteDimensionPlot(const TDimensionPlot& plot, const std::string& pngPath, const std::string& svgPath);

struct TSheetPicture {
    std::string Label;
    std::string Path; // empty when the run has no picture yet
};

// One picture per entry, scaled down to a common size, in rows of the
// given number of columns, each with its label below and the title above.
// Throws TFileError.
void WriteContactSheet(const std::vector<TSheetPicture>& pictures, const std::string& title, int columns,
                       const std::string& path);

// The application object drawing needs, on the offscreen platform whatever
// the environment says: a report is never shown, and a stale DISPLAY or an
// unavailable platform must not stop it. Once per process, from the main
// thread.
std::unique_ptr<QApplication> OffscreenApplication();

} // namespace sorvanel
