#pragma once
// The values the record readers give optional members that a call leaves out, stated once for
// every record file. A flow step's keys take its struct's initial values instead (initialised).

#include <cstdint>
#include <string>
#include <vector>

#include "vellum/flows/flow.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::records::detail::defaults {

inline services::CompressPreset lossless() { return services::CompressPreset::Lossless; }
inline std::string empty_text() { return {}; }
inline bool allowed() { return true; }
inline float density() { return 1.0f; }

}  // namespace vellum::records::detail::defaults
