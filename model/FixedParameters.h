#pragma once
// What a run without a window needs: parameter texts fixed by the program,
// with "." as the decimal separator whatever the locale, so that a script or
// a test means the same everywhere; and a chart that draws nothing.

#include "GrowthModel.h"

#include <string>

namespace sorvanel {

// The window's defaults until set otherwise.
class TFixedParameters : public TParameterSource {
public:
    std::string Noise = "5";
    std::string Sphere = "20";
    std::string Death = "500";
    bool Aging = false;

    std::string NoiseText() const override { return Noise; }
    std::string SphereText() const override { return Sphere; }
    std::string DeathText() const override { return Death; }
    bool AgingChecked() const override { return Aging; }
    char DecimalSeparator() const override { return '.'; }
};

class TNullChart : public TGrowthChartPort {
public:
    void ClearGrowthChart() override {}
    void SetGrowthStepRange(double) override {}
    void DrawGrowthSegment(double, double, double, double) override {}
};

} // namespace sorvanel
