#pragma once
// Page organisation. The requests travel as the session's own values (services::SplitMode,
// SplitRequest, MergeRequest, ExtractRequest and MoveDirection, each readable with read_json);
// this header holds what has no session value of its own: the reply of a split
// (write_json<SplitResult>) and the page-index lists. write_json<std::vector<std::vector<
// std::uint32_t>>> writes a split plan.
//
// SplitMode is tagged "kind": {"kind": "everyN", "n": 3}, ["ranges", "1-3"], {"kind": "atPages",
// "starts": [0, 4]}; its payload is read only as far as its types go (a zero n is the split
// operation's to refuse). MoveDirection travels as "Up" or "Down" (capitalised, unlike the
// other enumerations).

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vellum::records {

// The reply of a split: the files written, one per part, in part order.
struct SplitResult {
  std::vector<std::string> files;
};

}  // namespace vellum::records
