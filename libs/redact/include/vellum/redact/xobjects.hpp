#pragma once
// XObjects under a redaction area: the table of a resource dictionary's XObjects that the
// content filter consults for every Do, the grouping of the filter's hits by name, removing the
// draws of named XObjects from a content stream, and redacting inside one XObject the area
// covers in part (a form by filtering its own content, an image by overwriting the covered
// samples). A redacted XObject is always a new object; the one it was made from is never
// changed, so other pages and forms that draw it keep showing it.
//
// Ownership: the functions read and add objects of the model they are given; nothing is kept.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/redact/filter.hpp"

namespace vellum::redact {

// Resource name -> what it is, names ordered byte by byte.
using XObjectTable = std::map<std::string, XObjectInfo>;

// The XObject entries of a resource dictionary that reference a dictionary or stream.
XObjectTable collect_page_xobjects(const doc::DocModel& model, const pdf::Dictionary& resources);

// A form's normalised BBox (an array of exactly four elements) and its Matrix (the identity
// unless an array of exactly six); nothing without such a BBox.
std::optional<std::pair<Area, Matrix>> form_bbox_matrix(const doc::DocModel& model, const pdf::Dictionary& form);
Matrix redact_read_matrix(const doc::DocModel& model, const pdf::Array& elements);

std::optional<XObjectInfo> lookup_xobject_info(const XObjectTable& table, std::string_view name);

// One (name, areas) pair per distinct name, in name order; the areas in the order of the hits.
std::vector<std::pair<std::string, std::vector<Area>>> group_xobject_hits(std::span<const XObjectHit> hits);

// Every Do of one of the names leaves the content, which is written anew whatever is removed.
// Errors: Decode for content the parser rejects.
std::expected<std::pair<pdf::Bytes, std::uint64_t>, RedactError> remove_xobject_draws(
    std::span<const std::uint8_t> content, std::span<const std::string> names);

// Where a resource category's dictionary lives, so two holders of one dictionary are told
// apart from two dictionaries that happen to be equal: object itself (depth 0), its entry
// under the category (1), or its Resources' entry under the category (2).
struct ResourcePlace {
  pdf::ObjectRef object;
  int depth = 0;
  friend auto operator<=>(const ResourcePlace&, const ResourcePlace&) = default;
};

// What redacting inside XObjects leaves for the page to finish: resource entries whose last
// draw may be gone (checked against everything still drawing from that dictionary), and marked
// content whose structure elements lose their alternate text.
struct Aftermath {
  std::vector<std::pair<ResourcePlace, std::string>> vacated;         // (place, category) whose unused names go
  std::vector<std::pair<pdf::ObjectRef, std::int64_t>> stream_marks;  // (form stream, MCID)
};

struct XObjectRedaction {
  enum class Outcome {
    Replaced,      // object: the redacted copy, added to the model; removed: operations inside it
    Unchanged,     // nothing under the areas needed removing; nothing added
    CannotRedact,  // the caller removes every draw of it
  };
  Outcome outcome = Outcome::Unchanged;
  pdf::ObjectRef object;
  std::uint64_t removed = 0;
  // Content inside it that could not be cut to the areas and went whole.
  std::vector<WholeRemoval> removed_whole;
};

// The deepest form level redacted inside (the page's own draws are level 0).
inline constexpr std::uint32_t kMaxFormDepth = 7;

// How one XObject is redacted. inherited_resources are those of the content that draws it,
// which a form without Resources of its own draws from; aftermath collects what the page must
// finish.
struct XObjectScope {
  const pdf::Dictionary* inherited_resources = nullptr;
  Aftermath* aftermath = nullptr;
};

// Errors: the content filter's, remove_xobject_draws', and a nested redaction's.
std::expected<XObjectRedaction, RedactError> redact_xobject(doc::DocModel& model, pdf::ObjectRef object,
                                                            std::span<const Area> areas, XObjectKind kind,
                                                            std::uint32_t depth, const XObjectScope& scope = {});

}  // namespace vellum::redact
