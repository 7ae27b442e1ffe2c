/*
 * Draws a sweep's report pictures off screen and writes each one through an atomic file.
 * WriteDimensionPlot builds a chart inside a graphics scene: a line series per plot series, a
 * translucent band per series when the x axis is logarithmic, and a scatter series of marked
 * points. While it adds them it gathers the data bounds, which AddAxes pads into axis ranges. Once
 * the chart has handled its posted layout events, error bars are added as plain scene lines, and
 * RenderPlot paints that one scene twice, to PNG and to SVG. WriteContactSheet paints a grid of
 * scaled pictures and labels straight onto an image.
 */
#include "SweepPlot.h"

#include "AtomicFile.h"
#include "PngFile.h"
#include "ToolMessage.h"

#include <QApplication>
#include <QBuffer>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sorvanel {
namespace {

void SaveImage(const QImage& image, const std::string& path)
{
    // The conversion makes the pixel buffer match the three channels declared to WritePng; the row
    // stride is passed separately because scan lines can be padded beyond width times three.
    // Commit is reached only if WritePng returns normally.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    TAtomicFile file(path);
    WritePng({rgb.constBits(), rgb.width(), rgb.height(), 3, static_cast<size_t>(rgb.bytesPerLine())}, file);
    file.Commit();
}

void SaveBytes(const QByteArray& bytes, const std::string& path)
{
    TAtomicFile file(path);
    std::FILE* stream = file.Stream();
    // A short write throws TFileError before Commit, with the reason fwrite left in errno.
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream) !=
        static_cast<size_t>(bytes.size()))
        throw TFileError("cannot write '" + path + "': " + TAtomicFile::ErrorText(errno));
    file.Commit();
}

// A range that shows every value with a margin, also for a single value.
std::pair<double, double> Padded(double low, double high, double emptyWidth)
{
    // Also true when either bound is NaN, since the comparison then fails. A zero-width range such
    // as 1.5 to 1.5 with emptyWidth 0.2 becomes 1.4 to 1.6.
    if (!(high > low)) {
        low -= emptyWidth / 2;
        high += emptyWidth / 2;
    }
    // Six percent on each side: 1.4 to 1.6 is 0.2 wide, so the margin is 0.012 and the result is
    // 1.388 to 1.612.
    const double margin = (high - low) * 0.06;
    return {low - margin, high + margin};
}

} // namespace

QColor SeriesColour(size_t series)
{
    static const QRgb colours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd,
                                   0x8c564b, 0xe377c2, 0x17becf, 0xbcbd22, 0x7f7f7f};
    // The index wraps modulo the table's ten entries, so series 10 gets series 0's colour; the
    // caller tells them apart by the dashed pen.
    return QColor::fromRgb(colours[series % std::size(colours)]);
}

namespace {

// Qt's own notices (a missing runtime folder, font fallbacks) say nothing
// about the sweep, and a script reading standard error should see only the
// program's lines; Qt's errors are kept.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug, info and warning messages are dropped; only critical and fatal ones reach PrintError,
    // prefixed with "Qt: ".
    if (type == QtCriticalMsg || type == QtFatalMsg)
        PrintError("Qt: " + message.toStdString());
}

} // namespace

std::unique_ptr<QApplication> OffscreenApplication()
{
    // Installed before the application exists, so that messages from its construction also pass
    // through the handler; setenv overwrites any platform the environment already chose.
    qInstallMessageHandler(QtMessages);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt reads its own options from the arguments: it gets only a name.
    static int argc = 1;
    // Static because the application keeps using argc and argv after this function returns; argv
    // ends with a null pointer, as a C argument vector does.
    static char name[] = "sorvanel-sweep";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

namespace {

// The axes about the points' bounds, every series attached to them.
void AddAxes(QChart* chart, const TDimensionPlot& plot, double xLow, double xHigh, double yLow, double yHigh,
             const std::vector<QLineSeries*>& lines, const std::vector<QAbstractSeries*>& others)
{
    // Bounds still at their infinite starting values mean no point was seen; x then collapses to a
    // single value, 10 on a log axis since it cannot show 0, and Padded widens it.
    if (xLow > xHigh) xLow = xHigh = plot.LogX ? 10 : 0;
    // With no points y becomes 1 to 2, which Padded widens by 6% each side to 0.94 to 2.06.
    if (yLow > yHigh) yLow = 1, yHigh = 2;
    const auto [x0, x1] = Padded(xLow, xHigh, 1);
    const auto [y0, y1] = Padded(yLow, yHigh, 0.2);

    QAbstractAxis* xAxis = nullptr;
    if (plot.LogX) {
        auto* axis = new QLogValueAxis;
        axis->setBase(10);
        axis->setLabelFormat("%g");
        axis->setMinorTickCount(8);
        // The log axis skips Padded's additive margin, which could reach zero or below; a factor
        // of 1.2 each way keeps positive bounds positive, e.g. 100 to 10000 becomes about 83.3 to
        // 12000.
        axis->setRange(xLow / 1.2, xHigh * 1.2);
        xAxis = axis;
    } else {
        auto* axis = new QValueAxis;
        axis->setRange(x0, x1);
        // May widen the padded range further so that the ticks fall on round values.
        axis->applyNiceNumbers();
        xAxis = axis;
    }
    xAxis->setTitleText(QString::fromStdString(plot.XTitle));
    auto* yAxis = new QValueAxis;
    yAxis->setTitleText(QString::fromStdString(plot.YTitle));
    yAxis->setRange(y0, y1);
    yAxis->applyNiceNumbers();
    // Every series shares this one pair of axes, so mapping a value through any line gives the
    // same position.
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    for (QLineSeries* line : lines) {
        line->attachAxis(xAxis);
        line->attachAxis(yAxis);
    }
    for (QAbstractSeries* series : others) {
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    }
}

// The scene as PNG and SVG, each whole or not at all.
void RenderPlot(QGraphicsScene& scene, const TDimensionPlot& plot, const std::string& pngPath,
                const std::string& svgPath)
{
    // The source and target rectangles are both the chart's geometry, so the scene is painted one
    // to one with no scaling.
    const QRectF area(0, 0, PlotWidth, PlotHeight);
    QImage image(PlotWidth, PlotHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is scoped so that painting has ended before SaveImage reads the pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        scene.render(&painter, area, area);
    }
    // The PNG is written first; if it throws, no SVG is written.
    SaveImage(image, pngPath);

    // The SVG is built in memory and written only once complete, so the atomic file receives the
    // whole document in one write.
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(QSize(PlotWidth, PlotHeight));
    generator.setViewBox(area);
    generator.setTitle(QString::fromStdString(plot.Title));
    {
        // The generator finishes the document when painting ends, which the closing brace does
        // before svg.data() is read.
        QPainter painter(&generator);
        scene.render(&painter, area, area);
    }
    SaveBytes(svg.data(), svgPath);
}

} // namespace

void WriteDimensionPlot(const TDimensionPlot& plot, const std::string& pngPath, const std::string& svgPath)
{
    // The scene owns the chart item, and the chart owns the series added to it, so everything goes
    // when the stack scene does.
    QGraphicsScene scene;
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setTitle(QString::fromStdString(plot.Title));
    // The scene is painted right after layout, so an animation would be caught part way.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setVisible(true);
    chart->setBackgroundRoundness(0);

    // Bounds start inverted at plus and minus infinity so the first point sets them; if no point
    // arrives they stay inverted, which AddAxes detects.
    double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
    std::vector<QLineSeries*> lines;
    std::vector<QAbstractSeries*> others; // bands and marks, on the same axes
    for (size_t i = 0; i < plot.Series.size(); ++i) {
        auto* line = new QLineSeries;
        line->setName(QString::fromStdString(plot.Series[i].Name));
        QPen pen(SeriesColour(i), 3);
        // A pattern without gaps draws solid; any pattern makes the series
        // draw its line as one path instead of segment by segment, so the
        // SVG holds one path per series.
        if (i < 10) pen.setDashPattern({1, 0});
        else pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        line->setPointsVisible(true);
        for (const TPlotPoint& p : plot.Series[i].Points) {
            line->append(p.X, p.Mean);
            // The y bounds take in the mean plus and minus the deviation so error bars and bands
            // fit; a missing deviation counts as zero.
            const double d = p.Deviation.value_or(0);
            xLow = std::min(xLow, p.X);
            xHigh = std::max(xHigh, p.X);
            yLow = std::min(yLow, p.Mean - d);
            yHigh = std::max(yHigh, p.Mean + d);
        }
        // attached[0] is the line itself; only the entries after it, the band when there is one,
        // go to others below.
        std::vector<QAbstractSeries*> attached{line};
        if (plot.LogX) {
            // Many points: the spread as a band under the line.
            line->setPointsVisible(false);
            // An area series keeps its edges without owning them; the chart
            // does, so that they go with it.
            auto* upper = new QLineSeries(chart);
            auto* lower = new QLineSeries(chart);
            for (const TPlotPoint& p : plot.Series[i].Points) {
                const double d = p.Deviation.value_or(0);
                upper->append(p.X, p.Mean + d);
                lower->append(p.X, p.Mean - d);
            }
            // The band runs between mean plus and mean minus deviation at each point, filled with
            // the series colour at alpha 60 of 255 and with no outline.
            auto* band = new QAreaSeries(upper, lower);
            QColor fill = SeriesColour(i);
            fill.setAlpha(60);
            band->setBrush(fill);
            band->setPen(Qt::NoPen);
            chart->addSeries(band);
            // Hiding the band's legend marker leaves a single legend entry per series, the line's.
            chart->legend()->markers(band).front()->setVisible(false);
            attached.push_back(band);
        }
        chart->addSeries(line);
        lines.push_back(line);
        others.insert(others.end(), attached.begin() + 1, attached.end());
    }
    // Marked points are hollow black squares and widen the bounds too, so a doubtful value far
    // from the means still falls inside the axes.
    if (!plot.Marked.empty()) {
        auto* marks = new QScatterSeries;
        marks->setName(QString::fromStdString(plot.MarkedName));
        marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        marks->setMarkerSize(11);
        marks->setColor(Qt::transparent);
        marks->setBorderColor(Qt::black);
        for (const auto& [x, y] : plot.Marked) {
            marks->append(x, y);
            xLow = std::min(xLow, x);
            xHigh = std::max(xHigh, x);
            yLow = std::min(yLow, y);
            yHigh = std::max(yHigh, y);
        }
        chart->addSeries(marks);
        others.push_back(marks);
    }
    // Runs only after every series has been added, since it attaches each of them to the new axes.
    AddAxes(chart, plot, xLow, xHigh, yLow, yHigh, lines, others);
    // The geometry matches the render rectangle, so the chart fills the picture exactly and its
    // coordinates equal the scene's.
    chart->setGeometry(0, 0, PlotWidth, PlotHeight);
    // The chart lays itself out from posted events.
    QCoreApplication::processEvents();
    // A second pass handles events posted during the first; without the finished layout,
    // mapToPosition below would place the error bars wrongly.
    QCoreApplication::processEvents();

    // Error bars: one standard deviation above and below each mean, with
    // caps, in the series' colour.
    for (size_t i = 0; i < plot.Series.size() && !plot.LogX; ++i) {
        QPen pen(SeriesColour(i), 1.5);
        for (const TPlotPoint& p : plot.Series[i].Points) {
            // Skips a missing, zero, negative or NaN deviation; the negated comparison is what
            // catches NaN.
            if (!p.Deviation || !(*p.Deviation > 0)) continue;
            // Converts data values to chart coordinates through the series' axes; with the chart
            // at the scene origin these are scene coordinates.
            const QPointF top = chart->mapToPosition(QPointF(p.X, p.Mean + *p.Deviation), lines[i]);
            const QPointF bottom = chart->mapToPosition(QPointF(p.X, p.Mean - *p.Deviation), lines[i]);
            // A vertical bar from top to bottom, plus a 12-pixel cap centred on each end.
            for (const QLineF& segment : {QLineF(top, bottom), QLineF(top - QPointF(6, 0), top + QPointF(6, 0)),
                                          QLineF(bottom - QPointF(6, 0), bottom + QPointF(6, 0))}) {
                auto* item = scene.addLine(segment, pen);
                // Z value 10 lifts the bars above the chart, which has the default 0, so they draw
                // over the series.
                item->setZValue(10);
            }
        }
    }

    RenderPlot(scene, plot, pngPath, svgPath);
}

void WriteContactSheet(const std::vector<TSheetPicture>& pictures, const std::string& title, int columns,
                       const std::string& path)
{
    // Columns are clamped between 1 and the number of pictures, or 1 when there are none: 12 asked
    // for 5 pictures gives 5, and 0 or a negative value gives 1.
    columns = std::max(1, std::min<int>(columns, static_cast<int>(std::max<size_t>(pictures.size(), 1))));
    // Ceiling division: 7 pictures in 3 columns make 3 rows, and no pictures make 0 rows, which
    // the height treats as 1.
    const int rows = static_cast<int>((pictures.size() + columns - 1) / columns);
    // Pictures shrink as the sheet fills, so that a large sweep still gives
    // a sheet of a few thousand pixels.
    const int side = std::clamp(4000 / columns, 96, 240);
    constexpr int margin = 12, labelHeight = 40, titleHeight = 36;
    // With 5 columns, side is 240 (4000/5 = 800, clamped down) and the width is 12 + 5*252 = 1272;
    // with 50 columns 4000/50 = 80 is raised to 96, giving 12 + 50*108 = 5412.
    const int width = margin + columns * (side + margin);
    const int height = titleHeight + margin + std::max(rows, 1) * (side + labelHeight + margin);
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(margin, 0, width - 2 * margin, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(title));
    font.setPixelSize(12);
    painter.setFont(font);
    // Row-major placement: picture i goes to column i % columns and row i / columns, so with 3
    // columns picture 4 lands in row 1, column 1.
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int x = margin + static_cast<int>(i % columns) * (side + margin);
        const int y = titleHeight + margin + static_cast<int>(i / columns) * (side + labelHeight + margin);
        const QRect box(x, y, side, side);
        QImage picture;
        // A picture that is missing or fails to load as PNG gets a grey placeholder rather than
        // stopping the sheet.
        if (!pictures[i].Path.empty() && picture.load(QString::fromStdString(pictures[i].Path), "PNG")) {
            painter.drawImage(box, picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            painter.fillRect(box, QColor(0xe0, 0xe0, 0xe0));
            painter.drawText(box, Qt::AlignCenter, "no picture yet");
        }
        // The label goes 2 pixels below the box, word-wrapped within the rest of the 40-pixel
        // label height.
        painter.drawText(QRect(x, y + side + 2, side, labelHeight - 2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(pictures[i].Label));
    }
    // Painting ends before the pixels are saved.
    painter.end();
    SaveImage(sheet, path);
}

} // namespace sorvanel
