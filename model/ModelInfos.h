#pragma once
// The description of each model, as its own file defines it, for the
// registry's list.

#include "ClusterModel.h"

namespace sorvanel {

const TModelInfo& SorvanelModelInfo();
const TModelInfo& EdenModelInfo();
const TModelInfo& DlaModelInfo();
const TModelInfo& DbmModelInfo();

} // namespace sorvanel
