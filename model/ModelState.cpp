#include "ModelState.h"

#include "Conversions.h"

#include <algorithm>
#include <stdexcept>

namespace sorvanel {

struct TModelStateAccess {
    static TModelState Save(const TGrowthModel& m)
    {
        if (!m.FFlatOnly) throw std::logic_error("only a model without records keeps its state this way");
        TModelState s;
        s.Cols = m.GridCols;
        s.Rows = m.GridRows;
        s.StepCount = m.StepCount;
        s.PrevDevelopedCount = m.PrevDevelopedCount;
        s.MaxRadius = m.MaxRadius;
        s.InfluenceRange = m.InfluenceRange;
        s.NoiseAmplitude = m.NoiseAmplitude;
        s.Random = m.Random.State;
        s.GrownX = m.GrownX;
        s.GrownY = m.GrownY;
        s.DevelopedCount = m.DevelopedCount;
        s.DevelopedReach = m.FDevelopedReach;
        s.Potential = m.FPotential;
        if (m.FBufferStale)
            s.Buffer = m.FPotential;
        else
            s.Buffer.assign(m.NextPotential.begin(), m.NextPotential.end());
        s.State = m.FState;
        s.Age = m.FAge;
        s.BirthStep = m.FBirthStep;
        s.Grey.assign(m.FlatGrey(), m.FlatGrey() + m.FState.size());
        return s;
    }

    static void Restore(TGrowthModel& m, TModelState&& s)
    {
        if (!m.FFlatOnly) throw std::logic_error("only a model without records takes a state this way");
        if (const std::string fault = ModelStateFault(s); !fault.empty()) throw std::logic_error(fault);
        const size_t count = s.State.size();
        m.GridCols = s.Cols;
        m.GridRows = s.Rows;
        m.FCentreX = m.FReferenceX = static_cast<int32_t>(RoundHalfEven(s.Cols / 2.0L));
        m.FCentreY = m.FReferenceY = static_cast<int32_t>(RoundHalfEven(s.Rows / 2.0L));
        m.StepCount = s.StepCount;
        m.PrevDevelopedCount = s.PrevDevelopedCount;
        m.MaxRadius = s.MaxRadius;
        m.InfluenceRange = s.InfluenceRange;
        m.NoiseAmplitude = s.NoiseAmplitude;
        m.Random.State = s.Random;
        m.GrownX = s.GrownX;
        m.GrownY = s.GrownY;
        m.DevelopedCount = s.DevelopedCount;
        m.FPotential = std::move(s.Potential);
        m.NextPotential = TGridArray<double>(s.Cols, s.Rows, std::move(s.Buffer));
        m.FState = std::move(s.State);
        m.FAge = std::move(s.Age);
        m.FBirthStep = std::move(s.BirthStep);
        m.FGreyLevel = std::move(s.Grey);
        m.FGreysStale = false;
        m.FBufferStale = false;
        m.FStep.Settled.clear();
        m.FStep.Settled.shrink_to_fit();
        // Distances as GrowGrid measures them, so that a restored grid is
        // the grid the run had.
        m.FDistance.assign(count, 0);
        m.FBorderDistance = INT32_MAX;
        m.FLiveDeveloped = 0;
        const size_t cols = static_cast<size_t>(s.Cols);
        for (size_t i = 0; i < count; ++i) {
            const int32_t x = static_cast<int32_t>(i % cols), y = static_cast<int32_t>(i / cols);
            m.FDistance[i] = TGrowthModel::CellDistance(4 * x + 2, 4 * y + 2, 4 * m.FReferenceX + 2, 4 * m.FReferenceY + 2);
            if (x == 0 || y == 0 || x + 1 == s.Cols || y + 1 == s.Rows)
                m.FBorderDistance = std::min(m.FBorderDistance, m.FDistance[i]);
            m.FLiveDeveloped += m.FState[i];
        }
        // The reach only ever grows during a run, and the grid's growth
        // follows it: it is kept as it was, never less than the cells need.
        m.FDevelopedReach = s.DevelopedReach;
        for (size_t i = 0; i < count; ++i)
            if (m.FState[i]) m.FDevelopedReach = std::max(m.FDevelopedReach, m.FDistance[i]);
        m.RebuildFlatBookkeeping();
    }
};

TModelState SaveModelState(const TGrowthModel& model) { return TModelStateAccess::Save(model); }

void RestoreModelState(TGrowthModel& model, TModelState&& state) { TModelStateAccess::Restore(model, std::move(state)); }

std::string ModelStateFault(const TModelState& s)
{
    if (s.Cols < 51 || s.Rows < 51 || s.Cols > 46340 || s.Rows > 46340)
        return "a grid of " + std::to_string(s.Cols) + " x " + std::to_string(s.Rows) + " cells";
    const size_t count = static_cast<size_t>(s.Cols) * static_cast<size_t>(s.Rows);
    for (const size_t size : {s.Potential.size(), s.Buffer.size(), s.State.size(), s.Age.size(), s.BirthStep.size(),
                              s.Grey.size()})
        if (size != count) return "cell arrays that do not match the grid";
    if (std::any_of(s.State.begin(), s.State.end(), [](uint8_t v) { return v > 1; }))
        return "a cell that is neither developed nor undeveloped";
    if ((s.GrownX < 0) != (s.GrownY < 0) || s.GrownX < -1 || s.GrownY < -1 || s.GrownX >= s.Cols ||
        s.GrownY >= s.Rows)
        return "a grown cell off the grid";
    if (s.DevelopedReach < 0) return "a negative reach";
    return {};
}

} // namespace sorvanel
