#pragma once
// Document text search and the outline listing. read_json<SearchRequest>;
// write_json<SearchResult>, <SearchHit>, <OutlineEntry> and <std::vector<OutlineEntry>>.

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <optional>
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

struct SearchHit {
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;  // inclusive
  std::vector<Rect> quads;     // one rectangle per line piece
  std::string context_before;
  std::string context_match;
  std::string context_after;
};

struct SearchResult {
  std::vector<SearchHit> hits;
  bool truncated = false;  // the search stopped at its hit limit
};

struct OutlineEntry {
  std::string title;
  std::optional<std::uint32_t> page_index;  // written as null when the item leads to no page
  std::uint64_t depth = 0;
  bool has_children = false;
};

}  // namespace vellum::records
