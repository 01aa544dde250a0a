#pragma once
// The record model's basis is the one of core (the imprint findings share it).
#include "core/basis.hpp"

namespace orv::studio {

using core::Basis;
using core::basis_from_name;
using core::basis_name;
using core::write_basis;

}  // namespace orv::studio
