#pragma once
// The operand the appearance writers put in their content operations.

#include "vellum/pdf/object.hpp"

namespace vellum::forms::detail {

inline pdf::Object real(double value) { return pdf::Object::real(value); }

}  // namespace vellum::forms::detail
