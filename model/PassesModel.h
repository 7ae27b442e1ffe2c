#pragma once
// The window's model at a number of passes a step other than its own two
// (see PassesModel.cpp), or with the field solved outright.

#include "ClusterModel.h"

#include <memory>

namespace sorvanel {

// The passes value that stands for the solved field ("converged").
constexpr int32_t ConvergedPasses = 0;

// The window's model (its parameters as SorvanelModel.h orders them) with
// that many passes a step; at 2 it makes the window's model's run.
std::unique_ptr<TClusterModel> CreatePassesModel(const TModelSetup& setup, int32_t passes);
// The memory such a model takes on a grid of that many cells.
long double PassesModelBytes(long double cells, int32_t passes);

} // namespace sorvanel
