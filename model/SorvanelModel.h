#pragma once
// The window's model without a window, behind the model interface, on a
// grid that grows with the cluster. A step changes only the cells near the
// cluster and its far field; everything beyond is far field that keeps its
// values. So the model holds just the square about the seed that the next
// step can reach, grown (about the seed, by a quarter of its side or more)
// before a step could reach its outermost cells, and makes exactly the run
// of a grid large enough never to be reached. On a fixed grid the square
// grows until it is that grid, which from then on is stepped as it is, edge
// and all.

#include "ClusterModel.h"
#include "FixedParameters.h"
#include "GrowthModel.h"
#include "ModelState.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace sorvanel {

// The window's model's parameters, in the order of its description.
enum TSorvanelValue : size_t { NoiseIndex, SphereIndex, DeathIndex, AgingIndex, PassesIndex };

class TSorvanelModel : public TClusterModel {
public:
    // As the window's creation handler leaves its model: setup, then the
    // counter and the start radius it sets afterwards, and the seed.
    explicit TSorvanelModel(const TModelSetup& setup);

    void Step() override;
    int32_t StepCount() const override { return FModel.StepCount; }
    std::optional<TGridPoint> Grown() const override;
    const std::vector<TGridPoint>& Died() const override { return FDied; }
    int32_t Developed() const override { return FModel.DevelopedCount; }
    int32_t MaxRadius() const override { return FModel.MaxRadius; }
    bool CanGrow() const override;
    int32_t FrameSide() const override { return Auto() ? FModel.GridCols : FSide; }
    TGridPoint Seed() const override { return {FFrameCentre, FFrameCentre}; }
    int32_t Growths() const override { return FGrowths; }
    bool ClearOfBorder() const override;
    std::vector<TGridPoint> DevelopedCells() const override;
    bool IsDeveloped(TGridPoint cell) const override;
    void GreyRow(int32_t y, int32_t* out) const override;
    bool FieldRow(int32_t y, double* out) const override;
    void Archive(TStateArchive& archive) override;

    // The window's model itself, for those who look at its arrays.
    const TGrowthModel& Model() const { return FModel; }

    // Bytes a cell of the model takes, and the most the run can need at
    // once: its fixed grid's cells, or a grid grown to hold radius cells
    // about the seed (0: the first grid alone). A model made with
    // EveryArray (looked at from Python) takes 12 bytes a cell more.
    static int64_t BytesPerCell(bool aging);
    static int64_t BytesNeeded(const TModelSetup& setup, int64_t radius);
    // The cells of the grid a run to that radius ends on.
    static long double GridCells(const TModelSetup& setup, int64_t radius);

private:
    bool Auto() const { return FSide == AutoGrid; }
    // A cell (x, y) of the model is (x + OffsetX(), y + OffsetY()) of the
    // frame; the frame's other cells are far field, in the state of the
    // model's corner cell.
    int32_t OffsetX() const { return FFrameCentre - FModel.CentreX(); }
    int32_t OffsetY() const { return FFrameCentre - FModel.CentreY(); }
    template <class T, class F>
    void FrameRow(int32_t y, T* out, const T* cells, F value) const;
    // Grows the grid to one with at least room cells on every side of the
    // seed, or on a fixed grid to that grid when it has no more room.
    void GrowTo(int64_t room);
    // Takes over a saved model and the domain's own state; throws
    // std::invalid_argument, before changing anything, for a state this
    // run's grid cannot have.
    void Restore(TModelState&& state, int32_t frameCentre, int32_t growths);

    // A cell alive under ageing, from the seed, and the step it was born at.
    struct TLiving {
        int32_t X, Y, Birth;
    };

    TFixedParameters FParameters;
    TNullChart FChart;
    TGrowthModel FModel;
    int32_t FSide;
    int32_t FFrameCentre;
    // The fixed grid's smallest distance of a border cell.
    int32_t FBorderDistance = 0;
    int32_t FGrowths = 0;
    // Under ageing every cell dies at the same age, so the cells die in the
    // order they were born: the living in that order, the set-up's first.
    std::deque<TLiving> FLiving;
    std::vector<TGridPoint> FDied;
};

} // namespace sorvanel
