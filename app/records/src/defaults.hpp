#pragma once
// The values the record readers give optional members that a call leaves out, stated once for
// every record file.

#include <cstdint>
#include <string>
#include <vector>

#include "vellum/flows/flow.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::records::detail::defaults {

inline session::CompressPreset lossless() { return session::CompressPreset::Lossless; }
inline std::string empty_text() { return {}; }
inline bool allowed() { return true; }
inline float density() { return 1.0f; }
inline bool yes() { return true; }
inline bool no() { return false; }
inline std::uint64_t one() { return 1; }
inline std::uint64_t zero() { return 0; }
inline float ten() { return 10.0f; }
inline float margin() { return 36.0f; }
inline float unit() { return 1.0f; }
inline float watermark_opacity() { return 0.25f; }
inline std::uint16_t watermark_angle() { return 45; }
inline session::PageSelection all_pages() { return session::PageSelection::All; }
inline session::RedactFill white() { return session::RedactFill::White; }
inline std::vector<session::RedactionCategory> no_categories() { return {}; }
inline std::vector<std::string> no_terms() { return {}; }
inline session::OnConflict keep_both() { return session::OnConflict::KeepBoth; }

}  // namespace vellum::records::detail::defaults
