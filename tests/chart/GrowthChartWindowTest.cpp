// The growth chart inside the main window: what it holds after start-up,
// after ticks, after "new Setup" and from step 1000 on, and that the screen
// shows the last segment of a run when the run pauses by itself.

#include "AppFont.h"
#include "CellForm.h"
#include "GrowthChart.h"
#include "RChart.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <memory>

using sorvanel::TChartElement;
using sorvanel::TElementKind;

namespace {

// Notes how many elements the chart held whenever it was painted.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(sorvanel::TRChart& chart) : FChart(chart) { chart.installEventFilter(this); }
    std::vector<size_t> Painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &FChart && event->type() == QEvent::Paint) Painted.push_back(FChart.Elements().size());
        return false;
    }

private:
    sorvanel::TRChart& FChart;
};

} // namespace

class GrowthChartWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sorvanel::RegisterWindowFont(); }

    void init()
    {
        form = std::make_unique<TForm1>();
        // Ticks are run by hand unless a test starts the timer itself.
        form->Timer1->stop();
    }

    void cleanup()
    {
        for (QMessageBox* box : form->findChildren<QMessageBox*>()) box->close();
        form.reset();
    }

    void startUpHoldsThePenMoveOnTheDefaultAxes()
    {
        sorvanel::TRChart& chart = *form->RChart1;
        QCOMPARE(chart.geometry(), QRect(416, 112, 369, 320));
        QCOMPARE(chart.PlotRect(), QRect(QPoint(50, 20), QPoint(349, 280)));
        QCOMPARE(chart.Caption(), QStringLiteral("number of developed cells"));
        QCOMPARE(chart.Elements().size(), size_t(1));
        QCOMPARE(chart.Elements()[0].Kind, TElementKind::PenMove);
        QCOMPARE(chart.Elements()[0].X1, 0.0);
        QCOMPARE(chart.Elements()[0].Y1, 0.0);
        QCOMPARE(chart.Scale1X().RangeLow(), 0.0);
        QCOMPARE(chart.Scale1X().RangeHigh(), 500.0);
        QCOMPARE(chart.Scale1Y().RangeLow(), 0.0);
        QCOMPARE(chart.Scale1Y().RangeHigh(), 600.0);
        // The empty plot area in the window's picture.
        const QImage image = chart.grab().toImage();
        QCOMPARE(image.pixel(200, 150), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(50, 150), qRgb(0, 0, 0));
    }

    void everyTickAddsOneSegmentOfTheCount()
    {
        const int ticks = 40;
        double prev = 0.0;
        for (int i = 0; i < ticks; ++i) {
            form->Timer1Timer();
            const std::vector<TChartElement>& elements = form->RChart1->Elements();
            QCOMPARE(elements.size(), size_t(i + 2));
            const TChartElement& line = elements.back();
            QCOMPARE(line.Kind, TElementKind::Line);
            QCOMPARE(line.Layer, uint8_t(1));
            QCOMPARE(line.Color, qRgb(255, 0, 0));
            QCOMPARE(line.X1, double(i - 1));
            QCOMPARE(line.X2, double(i));
            QCOMPARE(line.Y1, prev);
            QCOMPARE(line.Y2, double(form->Model().DevelopedCount));
            prev = line.Y2;
        }
        // The first segment starts left of the x range and is cut off there.
        const QImage image = form->RChart1->grab().toImage();
        const QPoint end = form->RChart1->DataToPixel(1, ticks - 1, prev);
        QCOMPARE(image.pixel(end), qRgb(255, 0, 0));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 50; ++x) QVERIFY(image.pixel(x, y) != qRgb(255, 0, 0));
    }

    void newSetupEmptiesTheChartAndTakesTheStepRangeFromTheDeathAge()
    {
        for (int i = 0; i < 10; ++i) form->Timer1Timer();
        form->E_death->setText(QStringLiteral("300"));
        // Changing the death age during a run leaves the x range alone.
        form->Timer1Timer();
        QCOMPARE(form->RChart1->Scale1X().RangeHigh(), 500.0);
        QCOMPARE(form->RChart1->Elements().size(), size_t(12));

        QTest::mouseClick(form->B_setup, Qt::LeftButton);
        const sorvanel::TRChart& chart = *form->RChart1;
        QCOMPARE(chart.Elements().size(), size_t(1));
        QCOMPARE(chart.Elements()[0].Kind, TElementKind::PenMove);
        QCOMPARE(chart.Scale1X().RangeLow(), 0.0);
        QCOMPARE(chart.Scale1X().RangeHigh(), 300.0);
        QCOMPARE(chart.Scale1Y().RangeLow(), 0.0);
        QCOMPARE(chart.Scale1Y().RangeHigh(), 600.0);
        form->Timer1Timer();
        QCOMPARE(chart.Elements().back().X1, -1.0);
        QCOMPARE(chart.Elements().back().Y1, 0.0);
    }

    void failedSetupLeavesTheChartEmptiedOnItsOldRange()
    {
        for (int i = 0; i < 5; ++i) form->Timer1Timer();
        form->E_death->setText(QStringLiteral("abc"));
        form->B_setupClick();
        QCOMPARE(form->RChart1->Elements().size(), size_t(1));
        QCOMPARE(form->RChart1->Scale1X().RangeHigh(), 500.0);
    }

    // A setup that fails empties the chart; the screen shows that at once,
    // without waiting for anything else to repaint the chart.
    void failedSetupShowsTheEmptiedChart()
    {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int i = 0; i < 60; ++i) form->Timer1Timer();
        QTRY_VERIFY(RedOnScreen() > 0);
        TPaintWatch watch(*form->RChart1);
        form->E_dist->setText(QStringLiteral("x"));
        QTest::mouseClick(form->B_setup, Qt::LeftButton);
        QCOMPARE(form->RChart1->Elements().size(), size_t(1));
        QTRY_VERIFY(!watch.Painted.empty() && watch.Painted.back() == 1);
        QTRY_COMPARE(RedOnScreen(), 0);
    }

    void deathAgeOfZeroOrLessShowsAReadableStepAxis_data()
    {
        QTest::addColumn<QString>("death");
        QTest::newRow("0") << "0";
        QTest::newRow("-5") << "-5";
        QTest::newRow("-2147483648") << "-2147483648";
    }

    void deathAgeOfZeroOrLessShowsAReadableStepAxis()
    {
        QFETCH(QString, death);
        form->E_death->setText(death);
        form->B_setupClick();
        const sorvanel::TRChart& chart = *form->RChart1;
        const sorvanel::TRChartScale& x = chart.Scale1X();
        QCOMPARE(x.RangeLow(), 0.0);
        QCOMPARE(x.RangeHigh(), 1.0);
        const sorvanel::TTickLayout ticks = x.Ticks();
        QCOMPARE(ticks.Labelled.size(), size_t(6));
        for (double v : ticks.Labelled) QVERIFY(x.LabelText(v, ticks).size() <= 3);

        // On the screen each label stands apart from the next.
        form->Timer1Timer();
        const QImage image = form->RChart1->grab().toImage();
        QCOMPARE(LabelsBelowThePlot(image), ticks.Labelled.size());
    }

    void nothingIsAddedFromStep1000On()
    {
        form->Model().StepCount = 998;
        form->Timer1Timer();
        form->Timer1Timer();
        const sorvanel::TRChart& chart = *form->RChart1;
        QCOMPARE(chart.Elements().size(), size_t(3));
        QCOMPARE(chart.Elements().back().X2, 999.0);
        const int32_t kept = form->Model().PrevDevelopedCount;
        QCOMPARE(chart.Elements().back().Y2, double(kept));
        for (int i = 0; i < 5; ++i) form->Timer1Timer();
        QCOMPARE(form->Model().StepCount, 1005);
        QCOMPARE(chart.Elements().size(), size_t(3));
        QCOMPARE(form->Model().PrevDevelopedCount, kept);
    }

    void theAutomaticPauseShowsTheRunsLastSegment()
    {
        form->E_death->setText(QStringLiteral("30"));
        form->B_setupClick();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        TPaintWatch watch(*form->RChart1);
        form->Timer1->start();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Timer1->isActive(), 20000);
        const sorvanel::TRChart& chart = *form->RChart1;
        QCOMPARE(form->Model().StepCount, 30);
        QCOMPARE(chart.Elements().size(), size_t(31));
        QCOMPARE(chart.Elements().back().X2, 29.0);
        // The screen catches up with the data without anything else repainting it.
        QTRY_VERIFY(!watch.Painted.empty() && watch.Painted.back() == chart.Elements().size());
    }

private:
    // Red pixels of the chart as the screen shows it.
    int RedOnScreen() const
    {
        const QRect area(form->RChart1->mapTo(form.get(), QPoint(0, 0)), form->RChart1->size());
        const QImage screen = form->screen()->grabWindow(form->winId()).toImage().copy(area);
        int red = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) red += screen.pixel(x, y) == qRgb(255, 0, 0);
        return red;
    }

    // Runs of inked columns in the band of the x axis' labels, taking a gap
    // of four or more blank columns as the end of a label.
    static size_t LabelsBelowThePlot(const QImage& image)
    {
        const QRgb face = image.pixel(2, 2);
        size_t labels = 0;
        int blank = 4;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            for (int y = 288; y < 310; ++y) ink = ink || image.pixel(x, y) != face;
            if (ink && blank >= 4) ++labels;
            blank = ink ? 0 : blank + 1;
        }
        return labels;
    }

    std::unique_ptr<TForm1> form;
};

QTEST_MAIN(GrowthChartWindowTest)
#include "GrowthChartWindowTest.moc"
