#pragma once
// Document text search: read_json<SearchRequest>, write_json<SearchResult>. The hits travel as
// the engine's own values (engine::SearchHit), the outline as the session's
// (write_json<services::OutlineEntry> and <std::vector<services::OutlineEntry>>, the page index
// written as null when an item leads to no page).

#include "vellum/engine/types.hpp"
#include "vellum/records/codec.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vellum::records {

// All four keys are required: an absent matchCase is an error, not false.
struct SearchRequest {
  std::uint64_t handle = 0;
  std::string query;
  bool match_case = false;
  bool whole_word = false;
};

struct SearchResult {
  std::vector<engine::SearchHit> hits;
  bool truncated = false;  // the search stopped at its hit limit
};

}  // namespace vellum::records
