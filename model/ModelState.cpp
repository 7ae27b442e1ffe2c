/*
 * Moves a grid model's state out into a TModelState or an archive, and back in. TModelStateAccess
 * reaches into TGrowthModel's members, and the free functions below only forward to it. Save and
 * Write refuse a model whose FFlatOnly is false. Read fills a TModelState from an archive and
 * checks its array sizes. Restore checks a state with ModelStateFault, takes over its arrays, and
 * rebuilds what the model derives from them; Archive's one field order is shared by reading and
 * writing.
 */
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
        Numbers(s, m);
        s.Potential = m.FPotential;
        // Buffer starts as a copy of the potential and is replaced by NextPotential only when that
        // buffer is current.
        s.Buffer = m.FPotential;
        if (!m.FBufferStale) s.Buffer.assign(m.NextPotential.begin(), m.NextPotential.end());
        s.State = m.FState;
        const size_t count = m.FState.size();
        s.Age.resize(count);
        // Ages are read cell by cell through CellAge rather than copied from FAge, which a compact
        // model leaves empty.
        for (size_t i = 0; i < count; ++i) s.Age[i] = m.CellAge(i);
        s.BirthStep = m.FBirthStep;
        // A model without birth steps saves one 0 per cell.
        if (s.BirthStep.empty()) s.BirthStep.assign(count, 0);
        s.Grey.resize(count);
        // Grey is sized to the whole grid first, and GreyRow fills row y from offset y * GridCols.
        for (int32_t y = 0; y < m.GridRows; ++y) m.GreyRow(y, &s.Grey[static_cast<size_t>(y) * m.GridCols]);
        return s;
    }

    // Copies only the scalar fields; Save and Write both start from these.
    static void Numbers(TModelState& s, const TGrowthModel& m)
    {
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
        s.SetUp = m.FSetUpGreys;
    }

    static void Archive(TStateArchive& a, TModelState& s)
    {
        // Write and Read both pass through this one sequence of Field calls, so any change in
        // order must be made here alone to keep the two in step.
        for (int32_t* field : {&s.Cols, &s.Rows, &s.StepCount, &s.PrevDevelopedCount, &s.MaxRadius, &s.InfluenceRange})
            a.Field(*field);
        a.Field(s.NoiseAmplitude);
        a.Field(s.Random);
        for (int32_t* field : {&s.GrownX, &s.GrownY, &s.DevelopedCount, &s.DevelopedReach}) a.Field(*field);
        a.Field(s.SetUp);
    }

    static void Write(const TGrowthModel& m, TStateArchive& a, bool birthSteps)
    {
        if (!m.FFlatOnly) throw std::logic_error("only a model without records keeps its state this way");
        TModelState s;
        Numbers(s, m);
        Archive(a, s);
        // Potential, then state, then birth steps; Read takes the blocks in this same order.
        a.Block(m.FPotential.data(), m.FPotential.size(), sizeof(double));
        a.Block(m.FState.data(), m.FState.size(), sizeof(uint8_t));
        // Birth steps that a model does not keep are all 0.
        if (!birthSteps || !m.FBirthStep.empty()) {
            a.Block(m.FBirthStep.data(), birthSteps ? m.FBirthStep.size() : 0, sizeof(int32_t));
        } else {
            const TCellArray<int32_t> zeros(m.FState.size(), 0);
            a.Block(zeros.data(), zeros.size(), sizeof(int32_t));
        }
    }

    template <class T>
    static void Read(TStateArchive& a, TCellArray<T>& array)
    {
        // The archive reports the count first; the array is resized to it and its memory is handed
        // back for the archive to fill.
        a.Block(
            [&](uint64_t count) -> void* {
                array.resize(static_cast<size_t>(count));
                return array.data();
            },
            sizeof(T));
    }

    static void Read(TModelState& s, TStateArchive& a, bool birthSteps)
    {
        Archive(a, s);
        Read(a, s.Potential);
        Read(a, s.State);
        Read(a, s.BirthStep);
        // Negative sizes count as 0, so this product stays small; ModelStateFault rejects such a
        // grid later on restore.
        const size_t count = static_cast<size_t>(std::max(s.Cols, 0)) * static_cast<size_t>(std::max(s.Rows, 0));
        // Without birthSteps, the birth-step block must be empty. For example, a 60 x 60 grid
        // needs 3600 potentials and 3600 states.
        if ((birthSteps ? count : 0) != s.BirthStep.size() || s.Potential.size() != count || s.State.size() != count)
            throw std::invalid_argument("cell arrays that do not match the grid");
    }

    static void Restore(TGrowthModel& m, TModelState&& s)
    {
        if (!m.FFlatOnly) throw std::logic_error("only a model without records takes a state this way");
        // Every check happens before any member changes, so a rejected state leaves the model as
        // it was.
        if (const std::string fault = ModelStateFault(s); !fault.empty()) throw std::logic_error(fault);
        const size_t count = s.State.size();
        m.GridCols = s.Cols;
        m.GridRows = s.Rows;
        // The centre is half the size rounded half to even. For 51 columns, 25.5 becomes 26; for
        // 52 columns, 26 stays 26.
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
        m.FSetUpGreys = s.SetUp;
        // What the model does not keep goes first, so that the arrays it
        // takes over are never held twice.
        m.NextPotential = {};
        m.FAge.clear();
        m.FGreyLevel.clear();
        m.FBirthStep.clear();
        m.FStep.Settled.clear();
        m.FStep.Settled.shrink_to_fit();
        m.FPotential = std::move(s.Potential);
        m.FState = std::move(s.State);
        // Birth steps are dropped only by a compact model that does not age.
        if (!m.FCompact || m.FCompactAging) {
            m.FBirthStep = std::move(s.BirthStep);
            if (m.FBirthStep.empty()) m.FBirthStep.assign(count, 0);
        }
        m.FBufferStale = false;
        // A saved buffer is used when there is one; otherwise the buffer is marked stale when it
        // is derived on demand, or worked out now.
        if (!s.Buffer.empty())
            m.NextPotential = TGridArray<double>(s.Cols, s.Rows, std::vector<double>(s.Buffer.begin(), s.Buffer.end()));
        else if (m.FDerivedOnDemand)
            m.FBufferStale = true;
        else
            m.RefreshBuffer();
        s.Buffer.clear();
        const bool agesGiven = !s.Age.empty();
        if (!m.FCompact) {
            m.FAge = std::move(s.Age);
            if (m.FAge.empty()) m.FAge.assign(count, 0);
        }
        // RestoreAgeing is told whether setup has ended and whether ages had to be filled in.
        m.RestoreAgeing(!s.SetUp, !agesGiven);
        m.FGreysStale = false;
        if (!m.FCompact) {
            m.FGreyLevel = std::move(s.Grey);
            if (m.FGreyLevel.empty()) {
                // Worked out as they are read, or now; setup's as it left them.
                m.FGreyLevel.assign(count, 0);
                if (s.SetUp) {
                    // During setup, only the centre cell, at index y * Cols + x, is full grey.
                    m.FGreyLevel[static_cast<size_t>(m.FCentreY) * s.Cols + static_cast<size_t>(m.FCentreX)] = 255;
                } else if (m.FDerivedOnDemand) {
                    m.FGreysStale = true;
                } else {
                    m.RefreshGreys();
                }
            }
        } else {
            // A compact model keeps no grey array, so its greys are always marked stale here.
            m.FGreysStale = true;
        }
        // Distances as GrowGrid measures them, so that a restored grid is
        // the grid the run had.
        m.FBorderDistance = m.FlatBorderDistance();
        // States are only 0 or 1 after the fault check, so summing them counts the developed
        // cells.
        m.FLiveDeveloped = 0;
        // The reach only ever grows during a run, and the grid's growth
        // follows it: it is kept as it was, never less than the cells need.
        m.FDevelopedReach = s.DevelopedReach;
        for (size_t i = 0; i < count; ++i) {
            m.FLiveDeveloped += m.FState[i];
            if (m.FState[i]) m.FDevelopedReach = std::max(m.FDevelopedReach, m.DistanceOf(i));
        }
        // Runs last, once the arrays, counts and reach are in place.
        m.RebuildFlatBookkeeping();
    }
};

TModelState SaveModelState(const TGrowthModel& model) { return TModelStateAccess::Save(model); }

void RestoreModelState(TGrowthModel& model, TModelState&& state) { TModelStateAccess::Restore(model, std::move(state)); }

void WriteModelState(const TGrowthModel& model, TStateArchive& archive, bool birthSteps)
{
    TModelStateAccess::Write(model, archive, birthSteps);
}

void ReadModelState(TModelState& state, TStateArchive& archive, bool birthSteps)
{
    TModelStateAccess::Read(state, archive, birthSteps);
}

// Returns an empty string for a usable state, and otherwise a short description of the first
// problem found.
std::string ModelStateFault(const TModelState& s)
{
    if (s.Cols < 51 || s.Rows < 51 || s.Cols > 46340 || s.Rows > 46340)
        return "a grid of " + std::to_string(s.Cols) + " x " + std::to_string(s.Rows) + " cells";
    const size_t count = static_cast<size_t>(s.Cols) * static_cast<size_t>(s.Rows);
    if (s.Potential.size() != count || s.State.size() != count) return "cell arrays that do not match the grid";
    // Each optional array must be either empty, to be derived on restore, or exactly one entry per
    // cell.
    for (const size_t size : {s.Buffer.size(), s.Age.size(), s.BirthStep.size(), s.Grey.size()})
        if (size != count && size != 0) return "cell arrays that do not match the grid";
    if (std::any_of(s.State.begin(), s.State.end(), [](uint8_t v) { return v > 1; }))
        return "a cell that is neither developed nor undeveloped";
    // GrownX and GrownY must either both be -1 or both lie on the grid.
    if ((s.GrownX < 0) != (s.GrownY < 0) || s.GrownX < -1 || s.GrownY < -1 || s.GrownX >= s.Cols ||
        s.GrownY >= s.Rows)
        return "a grown cell off the grid";
    if (s.DevelopedReach < 0) return "a negative reach";
    return {};
}

} // namespace sorvanel

namespace sorvanel {

// These base versions refuse block transfers with a logic_error, so Write and Read fail when they
// reach them.
void TStateArchive::Block(const void*, uint64_t, size_t)
{
    throw std::logic_error("this archive takes no values straight from a model's memory");
}

void TStateArchive::Block(const std::function<void*(uint64_t)>&, size_t)
{
    throw std::logic_error("this archive gives no values straight into a model's memory");
}

} // namespace sorvanel
