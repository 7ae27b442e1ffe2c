#include "GrowthChart.h"

#include <QFont>
#include <QPalette>

namespace sorvanel {

void ApplyGrowthChartSettings(TRChart& chart)
{
    chart.SetLRim(50);
    chart.SetRRim(20);
    chart.SetTRim(20);
    chart.SetBRim(40);
    chart.SetAllocSize(1000);
    chart.SetAutoRedraw(true);
    chart.SetCaption(QStringLiteral("number of developed cells"));
    chart.SetCaptionAnchorHoriz(cahChartRight);
    chart.SetCaptionPosX(0);
    chart.SetCaptionAlignment(taRightJustify);
    chart.SetCaptionAnchorVert(cavChartTop);
    chart.SetCaptionPosY(-16);

    QFont scaleFont(QStringLiteral("Tahoma"));
    scaleFont.setPixelSize(11);
    scaleFont.setBold(false);
    scaleFont.setItalic(false);

    auto shown = [&](TRChartScale& scale, TScaleLocation location) {
        scale.SetScaleLocation(location);
        scale.SetVisible(true);
        scale.SetColorScale(Qt::black);
        scale.SetFont(scaleFont);
    };
    shown(chart.Scale1X(), slBottom);
    shown(chart.Scale1Y(), slLeft);
    for (TRChartScale* scale : {&chart.Scale2X(), &chart.Scale2Y()}) {
        scale->SetVisible(false);
        scale->SetColorScale(QColor(0x80, 0, 0)); // maroon
    }
    for (TRChartScale* scale : {&chart.Scale1X(), &chart.Scale1Y(), &chart.Scale2X(), &chart.Scale2Y()}) {
        scale->SetMinTicks(3);
        scale->SetShortTicks(true);
        scale->SetDecPlaces(-2);
        scale->SetMinRange(1e-10);
        scale->SetRangeLow(0.0);
        scale->SetRangeHigh(1.0);
    }
    chart.SetJointLayers(TJointLayers{1, 1, 2, 2});
    chart.SetChartColor(Qt::white);
    chart.SetChartFrameColor(Qt::black);
    chart.SetWindColor(chart.palette().color(QPalette::Button));
    chart.SetDataColor(Qt::black);
}

void ConfigureGrowthChart(TRChart& chart, int32_t deathAge)
{
    chart.Scale1X().SetRangeLow(0.0);
    chart.Scale1X().SetRangeHigh(static_cast<double>(deathAge));
    chart.Scale1Y().SetRangeLow(0.0);
    chart.Scale1Y().SetRangeHigh(600.0);
    chart.ShowData();
}

void TGrowthChart::ClearGrowthChart()
{
    FChart.ClearData();
    FChart.MovePen(0.0, 0.0);
    // A setup that fails after this point writes no range, which would
    // otherwise be what repaints the chart: the emptied chart shows now.
    FChart.update();
}

void TGrowthChart::SetGrowthStepRange(double high) { FChart.Scale1X().SetRangeHigh(high); }

void TGrowthChart::DrawGrowthSegment(double x1, double y1, double x2, double y2)
{
    FChart.SelectLayer(1);
    FChart.SetDataColor(Qt::red);
    FChart.DrawLine(x1, y1, x2, y2);
    // Repaint once the segment is held; a repaint scheduled before it would
    // leave the screen one segment behind the data at every pause.
    FChart.update();
}

} // namespace sorvanel
