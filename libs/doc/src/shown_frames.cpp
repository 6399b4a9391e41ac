// The frames a renderer shows, read from the model where every reader agrees on them.

#include <algorithm>
#include <array>
#include <cmath>

#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_tree.hpp"

namespace vellum::doc {
namespace {

constexpr Rect kLetter{0, 0, 612, 792};
// Past this, readers parse and round numbers differently.
constexpr double kLargestCoordinate = 1e7;
constexpr std::int64_t kLargestRotation = 1'000'000;

// An inheritable attribute as a renderer looks it up: the value of the nearest node that has
// the key. Unsure where readers part ways: a value that leads nowhere, a Parent that is not a
// reference to a dictionary, a loop, a tree deeper than the model walks.
struct Attribute {
  enum class Kind { Absent, Found, Unsure } kind = Kind::Absent;
  const pdf::Object* value = nullptr;
};

// The three attributes a page's frame needs, looked up in one walk from the page up its
// Parent chain: each settles at the first node that has it, and those the walk has not
// settled when the chain ends or breaks are absent or unsure, as three walks of their own
// would find them.
struct FrameAttributes {
  Attribute media_box, crop_box, rotate;
};

// page_get(key) answers the page's own entry under key, so that a page only looked at (see
// ObjectTable::peek) is walked like a read one; the nodes above it are read.
template <typename PageGet>
FrameAttributes frame_attributes(const DocModel& model, PageGet&& page_get, ObjectRef ref) {
  FrameAttributes found;
  Attribute* attributes[] = {&found.media_box, &found.crop_box, &found.rotate};
  constexpr std::string_view kKeys[] = {"MediaBox", "CropBox", "Rotate"};
  bool settled[] = {false, false, false};
  int open = 3;
  auto settle_open = [&](Attribute::Kind kind) {
    for (int i = 0; i < 3; ++i)
      if (!settled[i]) attributes[i]->kind = kind;
  };
  // The nodes walked so far, the page first: a loop is a Parent already among them.
  std::array<ObjectRef, kMaxPageTreeLevels + 1> visited{};
  std::size_t walked = 0;
  visited[walked++] = ref;
  const pdf::Dictionary* node = nullptr;  // the page itself while null
  auto get = [&](std::string_view key) { return node ? node->get(key) : page_get(key); };
  for (int level = 0; level < kMaxPageTreeLevels; ++level) {
    for (int i = 0; i < 3; ++i) {
      if (settled[i]) continue;
      const pdf::Object* value = get(kKeys[i]);
      if (!value) continue;
      const pdf::Object* resolved = model.document.follow(*value);
      *attributes[i] = !resolved || resolved->as_reference() ? Attribute{Attribute::Kind::Unsure}
                                                             : Attribute{Attribute::Kind::Found, resolved};
      settled[i] = true;
      --open;
    }
    if (open == 0) return found;
    const pdf::Object* parent = get("Parent");
    if (!parent) {
      settle_open(Attribute::Kind::Absent);
      return found;
    }
    const std::optional<ObjectRef> parent_ref = parent->as_reference();
    const bool seen = parent_ref && std::find(visited.begin(), visited.begin() + static_cast<std::ptrdiff_t>(walked),
                                              *parent_ref) != visited.begin() + static_cast<std::ptrdiff_t>(walked);
    if (!parent_ref || seen) {
      settle_open(Attribute::Kind::Unsure);
      return found;
    }
    visited[walked++] = *parent_ref;
    const pdf::Object* next = model.document.follow(*parent_ref);
    node = next ? next->as_dict() : nullptr;
    if (!node) {
      settle_open(Attribute::Kind::Unsure);
      return found;
    }
  }
  settle_open(Attribute::Kind::Unsure);
  return found;
}

// Four numbers written in place, each in the range every reader keeps exactly enough.
std::optional<Rect> plain_rect(const pdf::Object& value) {
  const pdf::Array* array = value.as_array();
  if (!array || array->size() != 4) return std::nullopt;
  std::array<float, 4> numbers{};
  for (std::size_t i = 0; i < 4; ++i) {
    const pdf::Object& entry = (*array)[i];
    if (!entry.as_integer() && !entry.as_real()) return std::nullopt;
    const double number = *entry.as_number();
    if (!std::isfinite(number) || std::fabs(number) > kLargestCoordinate) return std::nullopt;
    numbers[i] = static_cast<float>(number);
  }
  return Rect::from_array(numbers).normalised();
}

bool at_least_a_point(const Rect& box) { return box.width() >= 1.0f && box.height() >= 1.0f; }

constexpr std::string_view kPageKeys[] = {"MediaBox", "CropBox", "Rotate", "Parent"};

// The page's frame attributes, from the walk's look at it under kPageKeys: from the values the
// look found where the page is unread (its dictionary is not read for this; the values found
// point into seen, which the caller keeps), else from the page as read.
std::optional<FrameAttributes> page_attributes(const DocModel& model, ObjectRef ref, const pdf::ObjectPeek& seen) {
  if (seen.kind == pdf::ObjectPeek::Kind::Dictionary) {
    return frame_attributes(
        model,
        [&seen](std::string_view key) -> const pdf::Object* {
          for (std::size_t i = 0; i < std::size(kPageKeys); ++i)
            if (kPageKeys[i] == key) return seen.values[i] ? &*seen.values[i] : nullptr;
          return nullptr;
        },
        ref);
  }
  if (seen.kind != pdf::ObjectPeek::Kind::Read) return std::nullopt;
  const pdf::Object* object = model.document.follow(ref);
  const pdf::Dictionary* page = object ? object->as_dict() : nullptr;
  if (!page) return std::nullopt;
  return frame_attributes(
      model, [page](std::string_view key) { return page->get(key); }, ref);
}

std::optional<util::PageFrame> shown_frame(const DocModel& model, ObjectRef ref, const pdf::ObjectPeek& seen) {
  const std::optional<FrameAttributes> found = page_attributes(model, ref, seen);
  if (!found) return std::nullopt;
  using Kind = Attribute::Kind;

  const FrameAttributes& attributes = *found;
  Rect media = kLetter;
  const Attribute& media_value = attributes.media_box;
  if (media_value.kind == Kind::Unsure) return std::nullopt;
  if (media_value.kind == Kind::Found) {
    auto read = plain_rect(*media_value.value);
    // An empty MediaBox is Letter to some readers and nothing to others.
    if (!read || !at_least_a_point(*read)) return std::nullopt;
    media = *read;
  }

  Rect box = media;
  const Attribute& crop_value = attributes.crop_box;
  if (crop_value.kind == Kind::Unsure) return std::nullopt;
  if (crop_value.kind == Kind::Found) {
    auto crop = plain_rect(*crop_value.value);
    if (!crop) return std::nullopt;
    if (crop->width() > 0 && crop->height() > 0) {
      // A sliver or nothing left of the page: readers differ on what they show.
      box = crop->intersection(media);
      if (!at_least_a_point(box)) return std::nullopt;
    }
  }

  std::int64_t rotation = 0;
  const Attribute& rotate_value = attributes.rotate;
  if (rotate_value.kind == Kind::Unsure) return std::nullopt;
  if (rotate_value.kind == Kind::Found) {
    // A real, or a turn back short of a quarter, is rounded differently by different readers.
    const std::int64_t* stored = rotate_value.value->as_integer();
    if (!stored || *stored > kLargestRotation || *stored < -kLargestRotation) return std::nullopt;
    if (*stored < 0 && *stored % 90 != 0) return std::nullopt;
    rotation = *stored;
  }
  return util::page_frame(rotation, box);
}

}  // namespace

std::vector<std::optional<util::PageFrame>> shown_page_frames(const DocModel& model, pdf::PageTreeSkips* skips) {
  // The walk that lists the pages looks at each one for its frame too.
  std::vector<std::optional<util::PageFrame>> frames;
  pdf::page_list_looking(
      model.document, kPageKeys,
      [&](ObjectRef ref, const pdf::ObjectPeek& seen) { frames.push_back(shown_frame(model, ref, seen)); }, skips);
  return frames;
}

}  // namespace vellum::doc
