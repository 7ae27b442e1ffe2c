#pragma once
// What a run without a window needs: parameters fixed by the program, as
// numbers converted where they entered; and a chart that draws nothing.

#include "GrowthModel.h"

namespace sorvanel {

// The window's defaults until set otherwise.
class TFixedParameters : public TParameterSource {
public:
    double Noise = 5;
    int32_t Sphere = 20;
    int32_t Death = 500;
    bool Aging = false;

    double NoiseValue() const override { return Noise; }
    int32_t SphereValue() const override { return Sphere; }
    int32_t DeathValue() const override { return Death; }
    bool AgingChecked() const override { return Aging; }
};

class TNullChart : public TGrowthChartPort {
public:
    void ClearGrowthChart() override {}
    void SetGrowthStepRange(double) override {}
    void DrawGrowthSegment(double, double, double, double) override {}
};

} // namespace sorvanel
