#pragma once
// Drives the growth curve on a TRChart: the model's chart port, and the
// settings and axes the main window gives its chart.

#include "GrowthModel.h"
#include "RChart.h"

#include <cstdint>

namespace sorvanel {

// The settings of the main window's chart: rims 50, 20, 20, 40; the caption
// "number of developed cells" ending at the plot area's right edge, its top
// 16 pixels above the plot area; black scales along the bottom and the left
// in Tahoma at 11 pixels, three or more steps, short ticks, automatic
// decimals; the second pair of scales hidden; white plot area, black frame,
// button-face margins.
void ApplyGrowthChartSettings(TRChart& chart);

// The axes of a fresh run: steps 0 .. deathAge, cells 0 .. 600; then the
// plot area is shown.
void ConfigureGrowthChart(TRChart& chart, int32_t deathAge);

class TGrowthChart : public TGrowthChartPort {
public:
    explicit TGrowthChart(TRChart& chart) : FChart(chart) {}

    // Empties the chart and puts the pen at the origin.
    void ClearGrowthChart() override;
    void SetGrowthStepRange(double high) override;
    // Appends one red segment on layer 1 and schedules the repaint after it,
    // so that the screen always shows the newest segment, the last one of a
    // run included.
    void DrawGrowthSegment(double x1, double y1, double x2, double y2) override;

    void ConfigureGrowthChart(int32_t deathAge) { sorvanel::ConfigureGrowthChart(FChart, deathAge); }
    TRChart& Chart() { return FChart; }

private:
    TRChart& FChart;
};

} // namespace sorvanel
