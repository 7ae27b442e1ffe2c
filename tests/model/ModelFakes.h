#pragma once
// Stand-ins for the window: parameter texts a test sets directly, and a
// chart that records what the model asks of it.

#include "Conversions.h"
#include "GrowthModel.h"

#include <string>
#include <vector>

namespace sorvanel::testing {

class TFakeParameters : public TParameterSource {
public:
    std::string Noise = "5";
    std::string Sphere = "20";
    std::string Death = "500";
    bool Aging = false;
    char Separator = '.';
    mutable int DeathReads = 0;

    // Converted as the window converts its edits, at every read.
    double NoiseValue() const override { return ToDouble(StrToFloat(Noise, Separator)); }
    int32_t SphereValue() const override { return StrToInt(Sphere); }
    int32_t DeathValue() const override
    {
        ++DeathReads;
        return StrToInt(Death);
    }
    bool AgingChecked() const override { return Aging; }
};

struct TSegment {
    double X1, Y1, X2, Y2;
    bool operator==(const TSegment&) const = default;
};

class TRecordingChart : public TGrowthChartPort {
public:
    std::vector<std::string> Calls;
    std::vector<TSegment> Segments;
    double StepRange = -1;

    void ClearGrowthChart() override
    {
        Calls.push_back("clear");
        Segments.clear();
    }
    void SetGrowthStepRange(double high) override
    {
        Calls.push_back("range");
        StepRange = high;
    }
    void DrawGrowthSegment(double x1, double y1, double x2, double y2) override
    {
        Calls.push_back("segment");
        Segments.push_back({x1, y1, x2, y2});
    }
};

// A model on the window's 404 x 404 panel, as it stands after start-up.
struct TModelFixture {
    TFakeParameters Parameters;
    TRecordingChart Chart;
    TGrowthModel Model{404, 404, Parameters, Chart};
};

} // namespace sorvanel::testing
