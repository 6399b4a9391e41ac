#pragma once

#include <cstdint>

#include "vellum/doc/model.hpp"

namespace vellum::session {

// Sets Info ModDate to the PDF date of now.
void stamp_mod_date(doc::DocModel& model, std::int64_t now);

}  // namespace vellum::session
