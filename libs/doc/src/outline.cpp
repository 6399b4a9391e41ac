/*
 * Reads the outline tree and finds where links lead, a page index or a URI. doc_read_outline walks
 * First and Next references through one OutlineReader, and both outline items and links turn their
 * destination into a page through Resolver. Page references are looked up in a PageNumbers built
 * from the page list; a caller with many links can build it once and pass it in.
 */
#include "vellum/doc/outline.hpp"

#include <set>

#include "vellum/doc/catalog.hpp"
#include "vellum/doc/destinations.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/text.hpp"

namespace vellum::doc {
namespace {

PageNumbers page_numbers(const DocModel& model) { return PageNumbers(doc_page_list(model)); }

// A text string through the shared decoder; any other kind is empty text.
std::string text_of(const DocModel& model, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* value = dict.resolved(model.document, key);
  const pdf::String* string = value ? value->as_string() : nullptr;
  return string ? pdf::decode_text_string(string->bytes) : std::string{};
}

// Whether the dictionary's S (held directly) is the action type.
bool is_action(const pdf::Dictionary* action, std::string_view type) {
  const pdf::Object* s = action ? action->get("S") : nullptr;
  return s && s->is_name(type);
}

class Resolver {
 public:
  Resolver(const DocModel& model, const PageNumbers& pages)
      : doc_(model.document), destinations_(doc_), pages_(pages) {}

  // The page an outline item or link goes to: its Dest, else its GoTo action's D.
  std::optional<std::uint32_t> dest_page_of(const pdf::Dictionary& dict) const {
    // A Dest settles it: when it leads to no page, the action is not tried.
    if (const pdf::Object* dest = dict.get("Dest")) return destination_page(*dest);
    const pdf::Dictionary* action = dict.dict_at(doc_, "A");
    if (is_action(action, "GoTo")) {
      if (const pdf::Object* d = action->get("D")) return destination_page(*d);
    }
    return std::nullopt;
  }

 private:
  // A page reference gives its index in the page list; a page number is answered unchecked.
  std::optional<std::uint32_t> destination_page(const pdf::Object& value) const {
    const pdf::Array* array = destinations_.explicit_destination(value);
    if (!array) return std::nullopt;
    const pdf::Object& first = array->front();
    if (auto ref = first.as_reference()) return pages_.index_of(*ref);
    // Negative numbers and those past 32 bits give no page, so the cast cannot wrap.
    if (const std::int64_t* n = first.as_integer(); n && *n >= 0 && *n <= 0xFFFFFFFFll)
      return static_cast<std::uint32_t>(*n);
    return std::nullopt;
  }

  // Declared ahead of destinations_, which is initialised from it; members are set up in
  // declaration order.
  const pdf::Document& doc_;
  const Destinations destinations_;
  // Held by reference, so the PageNumbers must outlive the Resolver.
  const PageNumbers& pages_;
};

class OutlineReader {
 public:
  OutlineReader(const DocModel& model, const PageNumbers& pages) : model_(model), resolver_(model, pages) {}

  // Reads start and its Next siblings, descending into First before moving on. Past the depth
  // bound a level comes back empty, and the parent is kept without children.
  std::vector<OutlineNode> read_level(ObjectRef start, int depth) {
    std::vector<OutlineNode> level;
    if (depth > kMaxOutlineDepth) return level;
    std::optional<ObjectRef> current = start;
    while (current) {
      // visited_ and budget_ span the whole outline, not one level. An item seen before ends its
      // level, which breaks Next loops and children that point back to a parent; a spent budget
      // ends all levels still open, keeping what was read.
      if (budget_ == 0 || !visited_.insert(*current).second) break;
      --budget_;
      const pdf::Object* object = model_.document.find(*current);
      const pdf::Dictionary* item = object ? object->as_dict() : nullptr;
      // Without a dictionary there is no Next to follow; the siblings read so far are kept.
      if (!item) break;
      OutlineNode node;
      if (auto first = item->ref_at("First")) node.children = read_level(*first, depth + 1);
      node.title = text_of(model_, *item, "Title");
      node.page_index = resolver_.dest_page_of(*item);
      level.push_back(std::move(node));
      current = item->ref_at("Next");
    }
    return level;
  }

 private:
  const DocModel& model_;
  Resolver resolver_;
  std::set<ObjectRef> visited_;
  std::size_t budget_ = kOutlineItemBudget;
};

}  // namespace

std::vector<OutlineNode> doc_read_outline(const DocModel& model) {
  const pdf::Dictionary* cat = Catalog(model.document).dict();
  auto outlines_ref = cat ? cat->ref_at("Outlines") : std::nullopt;
  if (!outlines_ref) return {};
  const pdf::Object* outlines = model.document.find(*outlines_ref);
  const pdf::Dictionary* root = outlines ? outlines->as_dict() : nullptr;
  auto first = root ? root->ref_at("First") : std::nullopt;
  if (!first) return {};
  // Built only once there is an item to read, since it takes the full page list.
  const PageNumbers pages = page_numbers(model);
  OutlineReader reader(model, pages);
  return reader.read_level(*first, 0);
}

std::optional<LinkTarget> doc_link_target(const DocModel& model, ObjectRef annotation) {
  const pdf::Object* object = model.document.find(annotation);
  const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
  if (!dict) return std::nullopt;
  return doc_link_target(model, *dict);
}

namespace {

// The target a link's URI action gives; none for a link without one (empty text for a blank URI).
std::optional<std::string> uri_of(const DocModel& model, const pdf::Dictionary& annotation) {
  const pdf::Dictionary* action = annotation.dict_at(model.document, "A");
  if (!is_action(action, "URI")) return std::nullopt;
  return std::string(util::trim_white_space(text_of(model, *action, "URI")));
}

std::optional<LinkTarget> link_target_with(const DocModel& model, const PageNumbers& pages,
                                           const pdf::Dictionary& annotation) {
  auto page = Resolver(model, pages).dest_page_of(annotation);
  if (!page) return std::nullopt;
  return LinkTarget::to_page(*page);
}

}  // namespace

std::optional<LinkTarget> doc_link_target(const DocModel& model, const pdf::Dictionary& annotation) {
  // A URI action comes before any Dest. A blank one ends the search with no target, and the page
  // list is built only when there is no URI action.
  if (auto uri = uri_of(model, annotation)) {
    if (uri->empty()) return std::nullopt;
    return LinkTarget::to_uri(std::move(*uri));
  }
  return link_target_with(model, page_numbers(model), annotation);
}

// Same order of choice, but with the caller's page numbers, which spares a page list per link.
std::optional<LinkTarget> doc_link_target(const DocModel& model, const PageNumbers& pages,
                                          const pdf::Dictionary& annotation) {
  if (auto uri = uri_of(model, annotation)) {
    if (uri->empty()) return std::nullopt;
    return LinkTarget::to_uri(std::move(*uri));
  }
  return link_target_with(model, pages, annotation);
}

}  // namespace vellum::doc
