// The chart widget rendered offscreen: frame, plot area, segments, clipping,
// caption, scales, and that drawing segments as they come gives the same
// picture as drawing them all afresh.

#include "GrowthChart.h"
#include "RChart.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPaintEvent>
#include <QtTest>

#include <random>

using namespace sorvanel;

namespace {

// Remembers how many elements the chart held at each of its repaints.
class TCountingChart : public TRChart {
public:
    // Element counts seen at each repaint. Each is pushed before the base class paints, so it
    // records what that paint had to draw.
    std::vector<size_t> Painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Painted.push_back(Elements().size());
        TRChart::paintEvent(event);
    }
};

// Opaque ARGB values. Picture converts to RGB32, so pixel reads compare against these exactly.
constexpr QRgb Red = 0xffff0000;
constexpr QRgb White = 0xffffffff;
constexpr QRgb Black = 0xff000000;

// Grabbing renders the widget through its paint path, so each call also draws anything the chart
// has pending.
QImage Picture(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Sets up a chart as the window does: the window's size, the shared settings, then the growth
// ranges. deathAge becomes the x range's high end, 500 by default, and y runs 0..600.
void Configure(TRChart& chart, int32_t deathAge = 500)
{
    chart.resize(369, 320);
    ApplyGrowthChartSettings(chart);
    ConfigureGrowthChart(chart, deathAge);
}

// QRect::contains includes the edge pixels, so red drawn on the frame of the plot area counts as
// inside.
int CountRedOutside(const QImage& image, const QRect& plot)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!plot.contains(x, y) && image.pixel(x, y) == Red) ++count;
    return count;
}

// Anti-aliased text pixels count as ink when their gray level is below half.
bool Dark(QRgb c) { return qGray(c) < 128; }

} // namespace

class RChartTest : public QObject {
    Q_OBJECT

private slots:
    // QFontDatabase::addApplicationFont returns -1 when the file is absent, so the tests still run
    // without it.
    void initTestCase()
    {
        // The window registers Tahoma at start-up; do the same when it is there.
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    }

    // Checks the frame on the plot rectangle's edges in black, its inside in white, and the
    // margins in the palette's button colour.
    void plotAreaAndFrame()
    {
        TRChart chart;
        Configure(chart);
        QCOMPARE(chart.PlotRect(), QRect(QPoint(50, 20), QPoint(349, 280)));
        const QImage image = Picture(chart);
        QCOMPARE(image.size(), QSize(369, 320));
        for (int x = 50; x <= 349; ++x) {
            QCOMPARE(image.pixel(x, 20), Black);
            QCOMPARE(image.pixel(x, 280), Black);
        }
        for (int y = 20; y <= 280; ++y) {
            QCOMPARE(image.pixel(50, y), Black);
            QCOMPARE(image.pixel(349, y), Black);
        }
        for (int y = 21; y < 280; ++y)
            for (int x = 51; x < 349; ++x) QCOMPARE(image.pixel(x, y), White);
        // The margins in the window's face colour, away from scales and caption.
        const QRgb face = chart.palette().color(QPalette::Button).rgb();
        QCOMPARE(image.pixel(365, 300), face);
        QCOMPARE(image.pixel(2, 2), face);
        QCOMPARE(image.pixel(360, 150), face);
    }

    void scaleTicksInTheMargins()
    {
        TRChart chart;
        Configure(chart);
        // Tick positions come from DataToPixel. On x, 100 maps to 50 + 0.2*299 = 109.8, which
        // rounds to 110, and 20 maps to 61.96, which rounds to 62. On y, 100 maps to 236.67, which
        // rounds to 237, and 20 maps to 271.33, which rounds to 271. Labelled ticks are 5 pixels
        // long and short ones 3, so the fifth pixel of a short tick stays light.
        const QImage image = Picture(chart);
        // x: labelled tick at 100 (pixel 110) 5 long, short tick at 20 (pixel 62) 3 long
        for (int y = 281; y <= 285; ++y) QVERIFY(Dark(image.pixel(110, y)));
        for (int y = 281; y <= 283; ++y) QVERIFY(Dark(image.pixel(62, y)));
        QVERIFY(!Dark(image.pixel(62, 285)));
        // y: labelled tick at 100 (pixel 237), short tick at 20 (pixel 271)
        for (int x = 45; x <= 49; ++x) QVERIFY(Dark(image.pixel(x, 237)));
        for (int x = 47; x <= 49; ++x) QVERIFY(Dark(image.pixel(x, 271)));
        QVERIFY(!Dark(image.pixel(45, 271)));
        // Labels below the x axis and left of the y axis.
        auto inkIn = [&](const QRect& r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (Dark(image.pixel(x, y))) return true;
            return false;
        };
        QVERIFY(inkIn(QRect(QPoint(340, 288), QPoint(360, 305)))); // "500"
        QVERIFY(inkIn(QRect(QPoint(20, 14), QPoint(42, 27))));     // "600"
        // Hidden second scales draw nothing along the top and the right.
        QVERIFY(!inkIn(QRect(QPoint(351, 30), QPoint(368, 270))));
        // With the caption removed, the band above the plot right of x 51 is blank. So the caption
        // was the only ink there; the "600" label lies left of that band.
        chart.SetCaption(QString());
        const QImage bare = Picture(chart);
        for (int y = 0; y < 20; ++y)
            for (int x = 51; x < 369; ++x) QVERIFY(!Dark(bare.pixel(x, y)));
    }

    void segmentEndsAndZeroLength()
    {
        TRChart chart;
        Configure(chart);
        TGrowthChart driver(chart);
        // Worked ends: (100,100) maps to (110,237), and (200,300) maps to (169.6, 150), which
        // rounds to (170, 150). Their midpoint, (140,193.5), rounds to 194. The zero-length
        // segment at (250,300) maps to (199.5, 150), which rounds to (200, 150). 400..400.2 and
        // 500..500.2 both round to (289, 63). Each of these two single points must show one red
        // pixel with white neighbours.
        driver.DrawGrowthSegment(100, 100, 200, 300);
        driver.DrawGrowthSegment(250, 300, 250, 300);     // both ends on one pixel
        driver.DrawGrowthSegment(400, 500, 400.2, 500.2); // distinct ends, same pixel
        const QImage image = Picture(chart);
        const QPoint a = chart.DataToPixel(1, 100, 100), b = chart.DataToPixel(1, 200, 300);
        QCOMPARE(a, QPoint(110, 237));
        QCOMPARE(b, QPoint(170, 150));
        QCOMPARE(image.pixel(a), Red);
        QCOMPARE(image.pixel(b), Red);
        QCOMPARE(image.pixel(140, 194), Red); // middle of the line
        for (const QPoint p : {QPoint(200, 150), QPoint(289, 63)}) {
            QCOMPARE(image.pixel(p), Red);
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                QCOMPARE(image.pixel(p + d), White);
        }
    }

    void clippedAtEveryEdge_data()
    {
        QTest::addColumn<double>("x2");
        QTest::addColumn<double>("y2");
        QTest::addColumn<QPoint>("edgePixel");
        // Each row runs from (250,300), which is pixel (200,150), out past one edge. edgePixel is
        // where the clipped line meets the frame, and (-1,-1) marks a row with no edge pixel to
        // check.
        QTest::newRow("left") << -1000.0 << 300.0 << QPoint(50, 150);
        QTest::newRow("right") << 2000.0 << 300.0 << QPoint(349, 150);
        QTest::newRow("top") << 250.0 << 5000.0 << QPoint(200, 20);
        QTest::newRow("bottom") << 250.0 << -5000.0 << QPoint(200, 280);
        QTest::newRow("far off") << 1e300 << -1e300 << QPoint(-1, -1);
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << 300.0 << QPoint(50, 150);
    }

    void clippedAtEveryEdge()
    {
        QFETCH(double, x2);
        QFETCH(double, y2);
        QFETCH(QPoint, edgePixel);
        TRChart chart;
        Configure(chart);
        TGrowthChart driver(chart);
        driver.DrawGrowthSegment(250, 300, x2, y2);
        const QImage image = Picture(chart);
        QCOMPARE(image.pixel(200, 150), Red);
        if (edgePixel.x() >= 0) QCOMPARE(image.pixel(edgePixel), Red);
        // No red may spill outside the plot rectangle, wherever the far end lies.
        QCOMPARE(CountRedOutside(image, chart.PlotRect()), 0);
    }

    void lineCrossingTheWholeAreaAndTheFirstSegment()
    {
        TRChart chart;
        Configure(chart);
        TGrowthChart driver(chart);
        driver.DrawGrowthSegment(-1000, -1000, 2000, 3000);
        driver.DrawGrowthSegment(-1, 0, 0, 100); // the first plot of a run
        driver.DrawGrowthSegment(10, 550, 20, 900); // a count above 600
        const QImage image = Picture(chart);
        QCOMPARE(CountRedOutside(image, chart.PlotRect()), 0);
        // The first segment, from step -1 to 0, is cut at the left edge, where x 0 is pixel 50 and
        // a count of 100 is pixel 237.
        QCOMPARE(image.pixel(50, 237), Red);
        // The top edge row, where lines rising past 600 are cut, must hold at least one red pixel.
        int redOnTop = 0;
        for (int x = 50; x <= 349; ++x) redOnTop += image.pixel(x, 20) == Red;
        QVERIFY(redOnTop >= 1);
    }

    void captionEndsAtThePlotRightEdge16PixelsAboveIt_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("default font") << QString();
        QTest::newRow("window font") << QStringLiteral("Tahoma");
    }

    void captionEndsAtThePlotRightEdge16PixelsAboveIt()
    {
        QFETCH(QString, family);
        TRChart chart;
        Configure(chart);
        (void)Picture(chart);
        // The picture taken just before this one paints with the default font. The checks below
        // therefore show that the caption follows a font set after the first paint.
        if (!family.isEmpty()) {
            // As the window gives it: its own font, set after the chart exists.
            QFont font(family);
            font.setPixelSize(10);
            chart.setFont(font);
        }
        const QImage image = Picture(chart);
        const QRect plot = chart.PlotRect();
        int right = -1, top = 1000, left = 1000;
        // The caption lies above the plot area, right of the y axis's labels.
        for (int y = 0; y < plot.top(); ++y)
            for (int x = plot.left() + 1; x < image.width(); ++x)
                if (Dark(image.pixel(x, y))) {
                    right = std::max(right, x);
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        // The caption's ink must end within 3 pixels left of plot.right(). It must start between
        // 16 and 12 pixels above plot.top().
        QVERIFY2(right >= plot.right() - 3 && right <= plot.right(), qPrintable(QString::number(right)));
        QVERIFY2(top >= plot.top() - 16 && top <= plot.top() - 16 + 4, qPrintable(QString::number(top)));
        // The left end is checked against the caption's advance in the chart's current font, with
        // one pixel of slack one way and three the other. This shows the whole text is drawn.
        const int width = QFontMetrics(chart.font()).horizontalAdvance(chart.Caption());
        QVERIFY(left >= plot.right() + 1 - width - 1);
        QVERIFY(left <= plot.right() + 1 - width + 3); // the whole caption, of this font
    }

    void incrementalPictureEqualsFullRedraw()
    {
        TRChart chart;
        Configure(chart);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        TGrowthChart driver(chart);
        driver.ClearGrowthChart();
        // A fixed seed gives a repeatable segment list. The x and y draws reach past 0..500 and
        // 0..600, so many segments are clipped.
        std::mt19937 random(20261215);
        std::uniform_real_distribution<double> xs(-60, 1100), ys(-120, 800);
        std::vector<std::array<double, 4>> segments;
        for (int i = 0; i < 400; ++i) {
            segments.push_back({xs(random), ys(random), xs(random), ys(random)});
            // After segments 7, 57, 107 and so on, a zero-length segment at that segment's start
            // is added, putting single-pixel draws into the mix.
            if (i % 50 == 7) segments.push_back({segments.back()[0], segments.back()[1], segments.back()[0],
                                                 segments.back()[1]});
        }
        for (size_t i = 0; i < segments.size(); ++i) {
            const auto& s = segments[i];
            driver.DrawGrowthSegment(s[0], s[1], s[2], s[3]);
            if (i % 37 == 0) (void)Picture(chart); // draws what is pending into the cache
        }
        const QImage incremental = Picture(chart);

        chart.ShowData(); // the plot area drawn afresh from every element
        const QImage redrawn = Picture(chart);
        // The picture built segment by segment, with flushes in between, must match one painted
        // from all elements, pixel for pixel.
        QCOMPARE(incremental, redrawn);

        TRChart fresh;
        Configure(fresh);
        TGrowthChart freshDriver(fresh);
        freshDriver.ClearGrowthChart();
        // A chart that is grabbed only at the end draws every segment in one paint, and its
        // picture must still match.
        for (const auto& s : segments) freshDriver.DrawGrowthSegment(s[0], s[1], s[2], s[3]);
        QCOMPARE(Picture(fresh), incremental);

        // A range change redraws everything under the new range; going back
        // gives the first picture again.
        chart.Scale1X().SetRangeHigh(1000);
        QVERIFY(Picture(chart) != incremental);
        chart.Scale1X().SetRangeHigh(500);
        QCOMPARE(Picture(chart), incremental);
    }

    void repaintComesAfterTheSegment()
    {
        TCountingChart chart;
        Configure(chart);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        TGrowthChart driver(chart);
        driver.ClearGrowthChart();
        // Each step checks that the last repaint saw every element, so a segment is stored before
        // the paint it triggers runs.
        for (int step = 0; step < 5; ++step) {
            chart.Painted.clear();
            driver.DrawGrowthSegment(step - 1, step, step, step + 1);
            // QTRY_VERIFY spins the event loop until the queued repaint has arrived.
            QTRY_VERIFY(!chart.Painted.empty());
            QCOMPARE(chart.Painted.back(), chart.Elements().size());
        }
    }

    void elementsLayersAndStorage()
    {
        TRChart chart;
        Configure(chart);
        TGrowthChart driver(chart);
        driver.ClearGrowthChart();
        QCOMPARE(chart.Elements().size(), size_t(1));
        QCOMPARE(chart.Elements()[0].Kind, TElementKind::PenMove);
        QCOMPARE(chart.Elements()[0].X1, 0.0);
        QCOMPARE(chart.Elements()[0].Y1, 0.0);
        // Storage starts with room for 1000 elements and holds 2000 once the 1001st is added.
        // Segments drawn by the driver land on layer 1 in red.
        QCOMPARE(chart.ReservedElements(), size_t(1000));
        for (int i = 0; i < 1000; ++i) driver.DrawGrowthSegment(i - 1, i, i, i + 1);
        QCOMPARE(chart.Elements().size(), size_t(1001));
        QCOMPARE(chart.ReservedElements(), size_t(2000));
        const TChartElement& line = chart.Elements()[1];
        QCOMPARE(line.Kind, TElementKind::Line);
        QCOMPARE(line.Layer, uint8_t(1));
        QCOMPARE(line.Color, Red);
        QCOMPARE(line.X1, -1.0);
        QCOMPARE(line.Y2, 1.0);

        // Clearing leaves only the PenMove at (0,0), and the next picture shows a white plot area.
        driver.ClearGrowthChart();
        QCOMPARE(chart.Elements().size(), size_t(1));
        const QImage image = Picture(chart);
        QCOMPARE(image.pixel(200, 150), White);

        // Layer 3 is refused and the current layer stays 1. Layer 2 is accepted.
        chart.SelectLayer(3); // ignored
        QCOMPARE(chart.CurrentLayer(), 1);
        chart.SelectLayer(2);
        chart.SetDataColor(Qt::blue);
        chart.DrawLine(0.5, 0.5, 0.5, 0.5); // layer 2 maps through the hidden 0..1 scales
        QCOMPARE(Picture(chart).pixel(chart.DataToPixel(2, 0.5, 0.5)), QColor(Qt::blue).rgb());
        // On layer 2's 0..1 scales, 0.5 maps to 50 + 0.5*299 = 199.5, which rounds to 200, and to
        // 280 - 0.5*260 = 150.
        QCOMPARE(chart.DataToPixel(2, 0.5, 0.5), QPoint(200, 150));
    }

    void degenerateRangesShowAMinimalSpan()
    {
        // Death ages 0 and -5 become the span 0..1, and 1 already is 0..1. In each case the first
        // segment must stay clipped to the plot area.
        for (int deathAge : {0, -5, 1}) {
            TRChart chart;
            Configure(chart, deathAge);
            TGrowthChart driver(chart);
            driver.DrawGrowthSegment(-1, 0, 0, 300);
            const QImage image = Picture(chart);
            QVERIFY(chart.Scale1X().RangeHigh() > chart.Scale1X().RangeLow());
            QCOMPARE(CountRedOutside(image, chart.PlotRect()), 0);
        }
        TRChart chart;
        Configure(chart);
        // NaN and infinity are written straight into the y scale. The grab only has to paint
        // through them.
        chart.Scale1Y().SetRangeLow(std::numeric_limits<double>::quiet_NaN());
        chart.Scale1Y().SetRangeHigh(std::numeric_limits<double>::infinity());
        (void)Picture(chart);
    }

    void driverSetsTheStepRangeOnly()
    {
        TRChart chart;
        Configure(chart);
        QCOMPARE(chart.Scale1X().RangeLow(), 0.0);
        QCOMPARE(chart.Scale1X().RangeHigh(), 500.0);
        QCOMPARE(chart.Scale1Y().RangeLow(), 0.0);
        QCOMPARE(chart.Scale1Y().RangeHigh(), 600.0);
        TGrowthChart driver(chart);
        // SetGrowthStepRange moves only the x range's high end. The x low end and the whole y
        // range stay as they were.
        driver.SetGrowthStepRange(250);
        QCOMPARE(chart.Scale1X().RangeHigh(), 250.0);
        QCOMPARE(chart.Scale1Y().RangeHigh(), 600.0);
        QCOMPARE(chart.Scale1X().RangeLow(), 0.0);
    }

    void tinyWidgetPaintsWithoutAPlotArea()
    {
        TRChart chart;
        ApplyGrowthChartSettings(chart);
        // At 30x30 the margins leave no room for a plot area. Drawing a line and painting must
        // still work and yield an image of the widget's size.
        chart.resize(30, 30);
        chart.DrawLine(0, 0, 1, 1);
        const QImage image = Picture(chart);
        QCOMPARE(image.size(), QSize(30, 30));
    }
};

QTEST_MAIN(RChartTest)
#include "RChartTest.moc"
