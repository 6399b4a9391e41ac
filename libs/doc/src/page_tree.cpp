// Page-tree edits and page geometry.

#include "vellum/doc/page_tree.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "page_entry.hpp"
#include "page_helpers.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_attributes.hpp"
#include "vellum/util/expected.hpp"

namespace vellum::doc {
namespace {

// US Letter in PDF units of 1/72 inch: 8.5 by 11 inches.
constexpr Rect kDefaultMediaBox{0, 0, 612, 792};

pdf::Object reals(const Rect& rect) {
  pdf::Array array;
  for (float value : rect.to_array()) array.emplace_back(value);
  return pdf::Object(std::move(array));
}

std::optional<ObjectRef> parent_of(const pdf::Dictionary& node) { return node.ref_at("Parent"); }

// The rotation stored for a page (its own or inherited), in 0, 90, 180, 270.
std::int64_t effective_rotation(const DocModel& model, ObjectRef page) {
  auto value = inherited_page_attribute(model, page, "Rotate");
  const std::int64_t* stored = value ? value->as_integer() : nullptr;
  if (!stored) return 0;
  std::int64_t r = *stored % 360;
  if (r < 0) r += 360;
  // Rounds down to a quarter turn: a stored 135 becomes 90. A stored -90 was made 270 above.
  return r - r % 90;
}

// The MediaBox the page has or inherits, as written; kDefaultMediaBox when it is missing or
// malformed.
std::expected<Rect, DocError> media_box_of(const DocModel& model, detail::PageEntry page) {
  // Parent links can form a loop in a damaged file. This set ends the climb at the first node met
  // twice, and the level limit ends it in a very long chain.
  std::set<ObjectRef> visited{page.ref};
  pdf::Dictionary node = std::move(page.dict);
  for (int level = 0; level < kMaxPageTreeLevels; ++level) {
    // A malformed box ends the search: the page does not take an ancestor's box instead.
    if (const pdf::Object* box = node.get("MediaBox")) return read_rect(model, *box).value_or(kDefaultMediaBox);
    const std::optional<ObjectRef> parent = parent_of(node);
    if (!parent || !visited.insert(*parent).second) break;
    auto next = doc_dict(model, *parent);
    // An ancestor that cannot be loaded is an error, unlike a missing or malformed box, which
    // falls back to the default.
    if (!next) return std::unexpected(next.error());
    node = std::move(*next);
  }
  return kDefaultMediaBox;
}

// The part of the page that shows: the CropBox cut to the MediaBox, or the MediaBox alone when
// there is no usable crop.
std::expected<Rect, DocError> visible_box_of(const DocModel& model, detail::PageEntry page) {
  // Taken before page is moved into media_box_of, as the CropBox lookup still needs it.
  const ObjectRef ref = page.ref;
  auto media = media_box_of(model, std::move(page));
  if (!media) return std::unexpected(media.error());
  const Rect m = media->normalised();
  auto crop_value = inherited_page_attribute(model, ref, "CropBox");
  auto crop = crop_value ? read_rect(model, *crop_value) : std::nullopt;
  if (!crop) return m;
  const Rect both = crop->normalised().intersection(m);
  // An overlap thinner than one unit either way counts as no crop. With a media width of 0 to 612,
  // a crop from 600 to 700 leaves 12 units and is kept, while one from 700 to 800 leaves none and
  // the whole MediaBox is used.
  if (both.width() >= 1.0f && both.height() >= 1.0f) return both;
  return m;
}

std::expected<util::PageFrame, DocError> frame_of(const DocModel& model, detail::PageEntry page) {
  const ObjectRef ref = page.ref;
  auto box = visible_box_of(model, std::move(page));
  if (!box) return std::unexpected(box.error());
  return util::page_frame(effective_rotation(model, ref), *box);
}

// Applies change to the Count of every ancestor above node (at most kMaxPageTreeLevels nodes in
// all, counting node), stopping at the root or at a node seen before.
template <typename Change>
std::expected<void, DocError> adjust_ancestor_counts(DocModel& model, ObjectRef node, const pdf::Dictionary& node_dict,
                                                     std::set<ObjectRef> visited, Change change) {
  // The caller has already changed and stored node itself, so a Parent loop that leads back to it
  // must not change its Count a second time.
  visited.insert(node);
  std::optional<ObjectRef> next = parent_of(node_dict);
  for (int level = 1; next && level < kMaxPageTreeLevels; ++level) {
    if (!visited.insert(*next).second) break;
    auto ancestor = doc_dict(model, *next);
    if (!ancestor) return std::unexpected(ancestor.error());
    change(*ancestor);
    // Read before the next line moves the dictionary into the model.
    const std::optional<ObjectRef> above = parent_of(*ancestor);
    doc_set_object(model, *next, pdf::Object(std::move(*ancestor)));
    next = above;
  }
  return {};
}

// Has the shape adjust_ancestor_counts takes as its change, so the direct parent and the ancestors
// above it are counted by the same rule. A Count that is missing or no integer becomes 1.
void increment_page_count(pdf::Dictionary& pages) {
  const pdf::Object* count = pages.get("Count");
  const std::int64_t* value = count ? count->as_integer() : nullptr;
  pages.set("Count", pdf::Object(value ? *value + 1 : std::int64_t{1}));
}

}  // namespace

std::expected<ObjectRef, DocError> doc_page_lookup(const DocModel& model, std::uint32_t index) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  return page->ref;
}

// A document without pages is an error here, so a returned count is at least 1.
std::expected<std::uint32_t, DocError> doc_page_count(const DocModel& model) {
  const std::size_t count = doc_page_list(model).size();
  if (count == 0) return std::unexpected(DocError::no_pages());
  return static_cast<std::uint32_t>(count);
}

// Unlinks the page from its parent's Kids, then lowers Count on the parent and on the ancestors
// above it. The page object itself stays in the document.
std::expected<void, DocError> doc_delete_page(DocModel& model, std::uint32_t index) {
  // A document must keep one page. This comes before the index check, so a one-page document
  // answers no_pages for any index.
  if (doc_page_list(model).size() <= 1) return std::unexpected(DocError::no_pages());
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  const std::optional<ObjectRef> parent_ref = parent_of(page->dict);
  if (!parent_ref) return std::unexpected(DocError::no_pages_root());
  auto parent = doc_dict(model, *parent_ref);
  if (!parent) return std::unexpected(parent.error());

  if (const pdf::Object* kids = parent->get("Kids")) {
    // Kids may be an array in the parent or a reference to an array object. For a reference, the
    // array object is rewritten and the parent goes on naming it.
    if (auto kids_ref = kids->as_reference()) {
      auto array = doc_array(model, *kids_ref);
      if (!array) return std::unexpected(array.error());
      doc_set_object(model, *kids_ref, pdf::Object(kids_without_page(*array, page->ref)));
    } else if (const pdf::Array* array = kids->as_array()) {
      // The new array is complete before set() replaces the old one, which array points into.
      parent->set("Kids", pdf::Object(kids_without_page(*array, page->ref)));
    }
  }
  decrement_page_count(*parent);
  // The parent is moved into the model on the next line, but the climb still needs its Parent
  // entry.
  const pdf::Dictionary parent_copy = *parent;
  doc_set_object(model, *parent_ref, pdf::Object(std::move(*parent)));
  // The page is given as already seen, so damaged Parent links that lead back to it end the climb.
  // Kids has been stored by now: an error from here comes back with the model already changed.
  auto adjusted = adjust_ancestor_counts(model, *parent_ref, parent_copy, {page->ref}, decrement_page_count);
  if (!adjusted) return adjusted;
  // The page object stays for what still names it (a destination, an outline item) but no
  // longer names a parent: readers looking a destination's page up walk Parent and fail on a
  // parent whose Kids do not list it.
  if (page->dict.remove("Parent")) detail::store_page(model, std::move(*page));
  return {};
}

// Adds delta to the rotation the page has or inherits and writes the sum on the page itself, so
// siblings that inherit the same value keep theirs.
std::expected<void, DocError> doc_rotate_page(DocModel& model, std::uint32_t index, std::int32_t delta) {
  if (delta % 90 != 0) return std::unexpected(DocError::bad_rotation(delta));
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  // The sum is 64-bit, so no delta overflows it. The remainder keeps its sign: 270 + 180 gives 90,
  // and 0 - 90 gives -90, which the next line makes 270.
  std::int64_t rotation = (effective_rotation(model, page->ref) + delta) % 360;
  if (rotation < 0) rotation += 360;
  page->dict.set("Rotate", pdf::Object(rotation));
  detail::store_page(model, std::move(*page));
  return {};
}

// Writes rect as given, in the page's own coordinates and without clipping. doc_crop_page is the
// entry that converts and clips first.
std::expected<void, DocError> doc_set_crop_box(DocModel& model, std::uint32_t index, Rect rect) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  page->dict.set("CropBox", reals(rect));
  detail::store_page(model, std::move(*page));
  return {};
}

std::expected<Rect, DocError> doc_page_media_box(const DocModel& model, std::uint32_t index) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  return media_box_of(model, std::move(*page));
}

std::expected<std::int64_t, DocError> page_rotation(const DocModel& model, std::uint32_t index) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  return effective_rotation(model, page->ref);
}

std::expected<Rect, DocError> page_visible_box(const DocModel& model, std::uint32_t index) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  return visible_box_of(model, std::move(*page));
}

std::expected<util::PageFrame, DocError> page_frame(const DocModel& model, std::uint32_t index) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  return frame_of(model, std::move(*page));
}

// Gives one entry for each listed page, in page order. A page that cannot be read holds nullopt
// instead of being left out, so positions still match page indexes.
std::vector<std::optional<util::PageFrame>> page_frames(const DocModel& model) {
  std::vector<std::optional<util::PageFrame>> frames;
  for (ObjectRef ref : doc_page_list(model)) {
    auto dict = doc_dict(model, ref);
    auto frame = util::and_then(std::move(dict), [&](pdf::Dictionary page) {
      return frame_of(model, detail::PageEntry{ref, std::move(page)});
    });
    frames.push_back(frame ? std::optional(*frame) : std::nullopt);
  }
  return frames;
}

// Takes rect in the coordinates of the page's frame, turns it into user space and cuts it to the
// frame's box before storing it. A crop therefore cannot reach outside that box.
std::expected<void, DocError> doc_crop_page(DocModel& model, std::uint32_t index, Rect rect) {
  auto frame = page_frame(model, index);
  if (!frame) return std::unexpected(frame.error());
  const Rect clipped = frame->user_rect(rect).intersection(frame->box);
  // Written as a negated "at least 1", so that a side that is not a number is refused as well.
  if (!(clipped.width() >= 1.0f && clipped.height() >= 1.0f)) return std::unexpected(DocError::crop_outside_page());
  return doc_set_crop_box(model, index, clipped);
}

// Puts the pages in a new order by making them all direct kids of the root Pages node. Entry i of
// order is the old index of the page that comes i-th: order 2, 0, 1 puts the third page first. The
// intermediate nodes drop out of the root's Kids.
std::expected<void, DocError> doc_reorder_pages(DocModel& model, std::span<const std::uint32_t> order) {
  const std::vector<ObjectRef> pages = doc_page_list(model);
  const std::size_t n = pages.size();
  std::vector<bool> seen(n, false);
  std::vector<ObjectRef> ids;
  ids.reserve(order.size());
  for (std::uint32_t old_index : order) {
    // In range, no repeats and, checked after the loop, n entries: together these prove a
    // permutation. All of it is settled before the model changes.
    if (old_index >= n || seen[old_index]) return std::unexpected(DocError::bad_permutation(order.size(), n));
    seen[old_index] = true;
    ids.push_back(pages[old_index]);
  }
  if (order.size() != n) return std::unexpected(DocError::bad_permutation(order.size(), n));

  auto root = model.document.root_ref();
  if (!root) return std::unexpected(DocError::no_pages_root());
  auto catalog = doc_dict(model, *root);
  if (!catalog) return std::unexpected(catalog.error());
  const pdf::Object* pages_value = catalog->get("Pages");
  auto pages_ref = pages_value ? pages_value->as_reference() : std::nullopt;
  if (!pages_ref) return std::unexpected(DocError::no_pages_root());

  // Pages leave the intermediate nodes they inherited from, so each takes its own copies first.
  for (ObjectRef id : ids)
    if (auto copied = copy_inherited_attributes_onto_page(model, id); !copied) return copied;
  // Each page is loaded afresh, after the copies were stored on it. A dictionary read earlier
  // would write the page back without them.
  for (ObjectRef id : ids) {
    auto page = doc_dict(model, id);
    if (!page) return std::unexpected(page.error());
    page->set("Parent", pdf::Object(*pages_ref));
    doc_set_object(model, id, pdf::Object(std::move(*page)));
  }
  auto tree = doc_dict(model, *pages_ref);
  if (!tree) return std::unexpected(tree.error());
  tree->set("Kids", pdf::Object(references_as_objects(ids)));
  // The pages now hang directly below the root, so its Count is simply their number.
  tree->set("Count", pdf::Object(static_cast<std::int64_t>(n)));
  doc_set_object(model, *pages_ref, pdf::Object(std::move(*tree)));
  return {};
}

// Adds an empty page beside an existing one, with the same size, crop and rotation, and returns
// the new page's index. Inserting before page 3 returns 3, and the old page moves to 4.
std::expected<std::uint32_t, DocError> doc_insert_blank_page(DocModel& model, std::uint32_t index, bool after) {
  auto page = detail::page_entry(model, index);
  if (!page) return std::unexpected(page.error());
  auto media = doc_page_media_box(model, index);
  if (!media) return std::unexpected(media.error());
  pdf::Dictionary blank;
  blank.set("Type", pdf::Object::name("Page"));
  blank.set("MediaBox", reals(*media));
  // The CropBox is taken as stored, not cut to the MediaBox, and left out when it is malformed.
  if (auto crop_value = inherited_page_attribute(model, page->ref, "CropBox"))
    if (auto crop = read_rect(model, *crop_value)) blank.set("CropBox", reals(*crop));
  if (std::int64_t rotation = effective_rotation(model, page->ref); rotation != 0)
    blank.set("Rotate", pdf::Object(rotation));
  // An empty dictionary of its own keeps the page from inheriting the resources of its parent
  // node.
  blank.set("Resources", pdf::Object(pdf::Dictionary{}));
  // The page must be in the model before it is linked, as insert_page_next_to loads it by
  // reference to set its Parent.
  const ObjectRef blank_ref = doc_add_object(model, pdf::Object(std::move(blank)));
  if (auto linked = insert_page_next_to(model, page->ref, blank_ref, after); !linked)
    return std::unexpected(linked.error());
  return after ? index + 1 : index;
}

// Links new_page, already an object of the model, into the Pages node that holds reference_page,
// just before or after it. Attributes the new page lacks will be inherited from that node; none
// are copied here.
std::expected<void, DocError> insert_page_next_to(DocModel& model, ObjectRef reference_page, ObjectRef new_page,
                                                  bool after) {
  auto reference = doc_dict(model, reference_page);
  if (!reference) return std::unexpected(reference.error());
  const std::optional<ObjectRef> parent_ref = parent_of(*reference);
  if (!parent_ref) return std::unexpected(DocError::no_pages_root());
  auto page = doc_dict(model, new_page);
  if (!page) return std::unexpected(page.error());
  page->set("Parent", pdf::Object(*parent_ref));
  doc_set_object(model, new_page, pdf::Object(std::move(*page)));

  auto parent = doc_dict(model, *parent_ref);
  if (!parent) return std::unexpected(parent.error());
  const pdf::Object* kids_value = parent->get("Kids");
  std::optional<ObjectRef> kids_ref = kids_value ? kids_value->as_reference() : std::nullopt;
  // A working copy: kids_value points into parent, or names a separate array object.
  pdf::Array kids;
  if (kids_ref) {
    auto array = doc_array(model, *kids_ref);
    if (!array) return std::unexpected(array.error());
    kids = std::move(*array);
  } else if (kids_value && kids_value->as_array()) {
    kids = *kids_value->as_array();
  } else {
    return std::unexpected(DocError::no_pages_root());
  }
  // A kid that is not a reference gives an empty optional, which never equals the filled one. If
  // the page is listed twice, the first place is used.
  auto at = std::find_if(kids.begin(), kids.end(),
                         [&](const pdf::Object& kid) { return kid.as_reference() == std::optional(reference_page); });
  if (at == kids.end()) return std::unexpected(DocError::no_pages_root());
  kids.insert(after ? at + 1 : at, pdf::Object(new_page));
  // The array goes back where it came from. Writing it into the parent when Kids is a reference
  // would leave the referenced array unchanged and no longer named here.
  if (kids_ref)
    doc_set_object(model, *kids_ref, pdf::Object(std::move(kids)));
  else
    parent->set("Kids", pdf::Object(std::move(kids)));
  increment_page_count(*parent);
  // As in doc_delete_page, the climb needs the parent's dictionary after it has been moved into
  // the model.
  const pdf::Dictionary parent_copy = *parent;
  doc_set_object(model, *parent_ref, pdf::Object(std::move(*parent)));
  // The direct parent was counted above, so this covers only the nodes over it. Both pages are
  // marked as seen, so a damaged Parent chain cannot have a Count written on them.
  return adjust_ancestor_counts(model, *parent_ref, parent_copy, {reference_page, new_page}, increment_page_count);
}

}  // namespace vellum::doc
