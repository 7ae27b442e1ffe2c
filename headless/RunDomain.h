#pragma once
// The model of one run without a window, on a grid that grows with the
// cluster. A step changes only the cells near the cluster and its far
// field; everything beyond is far field that keeps its values. So the
// model holds just the square about the seed that the next step can reach,
// grown (about the seed, by a quarter of its side or more) before a step
// could reach its outermost cells, and makes exactly the run of a grid
// large enough never to be reached. On a fixed grid the square grows until
// it is that grid, which from then on is stepped as it is, edge and all.

#include "ClusterStats.h"
#include "FixedParameters.h"
#include "GrowthModel.h"
#include "ModelState.h"
#include "RunSettings.h"

#include <cstdint>
#include <vector>

namespace sorvanel {

// The parameter texts of a run, as the window's edits would hold them.
TFixedParameters RunTexts(const TRunSettings& settings);

class TRunDomain {
public:
    // As the window's creation handler leaves its model: setup, then the
    // counter and the start radius it sets afterwards, and the seed. The
    // texts must have passed CheckRunTexts.
    explicit TRunDomain(const TRunSettings& settings);
    TRunDomain(const TRunDomain&) = delete;
    TRunDomain& operator=(const TRunDomain&) = delete;

    // One tick, the grid grown first when the tick needs it.
    void Tick();

    const TGrowthModel& Model() const { return FModel; }
    bool Auto() const { return FSide == AutoGrid; }
    // How often the grid grew.
    int32_t Growths() const { return FGrowths; }

    // For a checkpoint: the domain's own state beside its model's.
    int32_t FrameCentre() const { return FFrameCentre; }
    // Takes over a saved model and the domain's own state. Throws
    // std::invalid_argument, before changing anything, for a state this
    // run's grid cannot have.
    void Restore(TModelState&& state, int32_t frameCentre, int32_t growths);

    // The frame the run is reported in: the fixed grid, or the grown grid
    // as it stands. A cell (x, y) of the model is (x + OffsetX(), y +
    // OffsetY()) of the frame; the frame's other cells are far field, in
    // the state of the model's corner cell.
    int32_t FrameSide() const { return Auto() ? FModel.GridCols : FSide; }
    int32_t OffsetX() const { return FFrameCentre - FModel.CentreX(); }
    int32_t OffsetY() const { return FFrameCentre - FModel.CentreY(); }
    // The seed cell, in the frame.
    TCellPoint Seed() const { return {FFrameCentre, FFrameCentre}; }

    // Where the last tick's cell developed, as a log gives it: the frame's
    // column and row on a fixed grid, cells from the seed on a grown one.
    bool Grew() const { return FModel.GrownX >= 0; }
    int32_t LogX() const { return FModel.GrownX + (Auto() ? -FModel.CentreX() : OffsetX()); }
    int32_t LogY() const { return FModel.GrownY + (Auto() ? -FModel.CentreY() : OffsetY()); }

    // Whether the far field covers the fixed grid's border; always on a
    // grid that grows.
    bool FarFieldCoversBorder() const;

    // The developed cells in the frame, in scan order.
    std::vector<TCellPoint> DevelopedCells() const;
    // Row y of the frame, FrameSide() values.
    void GreyRow(int32_t y, int32_t* out) const;
    void PotentialRow(int32_t y, double* out) const;

    // Bytes a cell of the model takes, and the most the run can need at
    // once: its fixed grid's cells, or a grid grown to hold radius cells
    // about the seed (0: the first grid alone), while growing from the one
    // before.
    static int64_t BytesPerCell(bool aging);
    static int64_t BytesNeeded(const TRunSettings& settings, int32_t sphere, int64_t radius);

private:
    template <class T, class F>
    void FrameRow(int32_t y, T* out, const T* cells, F value) const;
    // Grows the grid to one with at least room cells on every side of the
    // seed, or on a fixed grid to that grid when it has no more room.
    void GrowTo(int64_t room);

    TFixedParameters FTexts;
    TNullChart FChart;
    TGrowthModel FModel;
    int32_t FSide;
    int32_t FFrameCentre;
    // The fixed grid's smallest distance of a border cell.
    int32_t FBorderDistance = 0;
    int32_t FGrowths = 0;
};

} // namespace sorvanel
