#pragma once
// Page organisation: the split mode shared by splitting and split planning, the split, merge
// and extract requests, and the direction of a single-page move. All read only:
// read_json<SplitMode>, <SplitRequest>, <MergeRequest>, <ExtractRequest>, <MoveDirection>.
// The page-index lists of the page commands are read_json<std::vector<std::uint32_t>>.
// write_json<std::vector<std::vector<std::uint32_t>>> writes a split plan, write_json<SplitResult>
// the reply of a split.

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellum::records {

// Travels as "Up" or "Down" (capitalised, unlike the other enumerations).
enum class MoveDirection { Up, Down };

// The variants of SplitMode (defined outside it so that each is complete where the variant is).
struct SplitEveryN {
  std::uint32_t n = 0;  // pages per part; the last part takes the rest
};
struct SplitRanges {
  std::string spec;  // page ranges as text, one part per range
};
struct SplitAtPages {
  std::vector<std::uint32_t> starts;  // zero-based indices at which parts begin
};

// Tagged "kind": {"kind": "everyN", "n": 3}, ["ranges", "1-3"], {"kind": "atPages", "starts": [0, 4]}.
// The payload is read only as far as its types go (a zero n is the split operation's to refuse).
struct SplitMode {
  using EveryN = SplitEveryN;
  using Ranges = SplitRanges;
  using AtPages = SplitAtPages;
  std::variant<EveryN, Ranges, AtPages> value;
};

struct SplitRequest {
  std::uint64_t handle = 0;
  SplitMode mode;
  std::string output_dir;
};

// The reply of a split: the files written, one per part, in part order.
struct SplitResult {
  std::vector<std::string> files;
};

struct MergeRequest {
  std::optional<std::uint64_t> open_handle;  // an open document that goes first, unsaved edits included
  std::vector<std::string> source_paths;
  std::string output_path;
};

struct ExtractRequest {
  std::uint64_t handle = 0;
  std::vector<std::uint32_t> page_indices;
  std::string output_path;
};

// The page-index lists that the page commands take as separate arguments (pageIndices, newOrder):
// every element a u32, in the order sent, duplicates kept.
std::expected<std::vector<std::uint32_t>, ReadError> page_indices_from_json(const nlohmann::json& value);

}  // namespace vellum::records
