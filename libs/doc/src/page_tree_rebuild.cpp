// A page tree made one level deep, with the pages other readers find in it.

#include <array>
#include <unordered_set>
#include <vector>

#include "page_helpers.hpp"
#include "vellum/doc/page_tree.hpp"

namespace vellum::doc {
namespace {

constexpr std::size_t kInheritable = std::size(kInheritablePageKeys);
// The values a node hands down: its own, else its parent's (nullptr where none has one). They
// point into the document, which the walk only reads.
using Inherited = std::array<const pdf::Object*, kInheritable>;

// One place a page is listed, with what it inherits there.
struct Listed {
  ObjectRef page;
  Inherited inherited{};
};

struct Level {
  const pdf::Array* kids = nullptr;
  std::size_t next = 0;
  Inherited inherited{};
};

Inherited handed_down(const Inherited& from_above, const pdf::Dictionary& node) {
  Inherited out = from_above;
  for (std::size_t i = 0; i < kInheritable; ++i)
    if (const pdf::Object* own = node.get(kInheritablePageKeys[i])) out[i] = own;
  return out;
}

// The pages below root as other readers walk the tree: down every Kids entry that is a
// reference to a dictionary, a dictionary with Kids being a Pages node (each walked once),
// any other a page (each time it is listed). Without recursion: the tree may be as deep as
// the file is long.
std::vector<Listed> pages_as_readers_walk(const DocModel& model, ObjectRef root, const pdf::Dictionary& root_dict) {
  const pdf::Document& doc = model.document;
  std::vector<Listed> pages;
  std::unordered_set<ObjectRef> walked{root};
  std::vector<Level> stack;
  auto enter = [&](const pdf::Dictionary& node, const Inherited& above) {
    const pdf::Object* kids = node.get("Kids");
    const pdf::Object* followed = kids ? doc.follow(*kids) : nullptr;
    stack.push_back(Level{followed ? followed->as_array() : nullptr, 0, handed_down(above, node)});
  };
  enter(root_dict, Inherited{});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!level.kids || level.next >= level.kids->size()) {
      stack.pop_back();
      continue;
    }
    const pdf::Object& kid = (*level.kids)[level.next++];
    const std::optional<ObjectRef> ref = kid.as_reference();
    if (!ref) continue;
    const pdf::Object* object = doc.follow(*ref);
    const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
    if (!dict) continue;
    if (!dict->contains("Kids")) {
      pages.push_back(Listed{*ref, level.inherited});
    } else if (walked.insert(*ref).second) {
      const Inherited above = level.inherited;  // enter() may move the stack
      enter(*dict, above);
    }
  }
  return pages;
}

}  // namespace

std::expected<std::uint32_t, DocError> doc_rebuild_page_tree(DocModel& model) {
  auto root = model.document.root_ref();
  if (!root) return std::unexpected(DocError::no_pages_root());
  auto catalog = doc_dict(model, *root);
  if (!catalog) return std::unexpected(catalog.error());
  const pdf::Object* pages_value = catalog->get("Pages");
  const std::optional<ObjectRef> tree_ref = pages_value ? pages_value->as_reference() : std::nullopt;
  if (!tree_ref) return std::unexpected(DocError::no_pages_root());
  auto tree = doc_dict(model, *tree_ref);
  if (!tree) return std::unexpected(tree.error());

  // What each page is to become, worked out before anything changes: the walk's values point
  // into the document.
  std::vector<std::pair<ObjectRef, pdf::Dictionary>> placed;
  std::unordered_set<ObjectRef> kept;
  for (const Listed& listed : pages_as_readers_walk(model, *tree_ref, *tree)) {
    const pdf::Dictionary& stored = *model.document.follow(listed.page)->as_dict();
    pdf::Dictionary page = stored;
    for (std::size_t i = 0; i < kInheritable; ++i)
      if (listed.inherited[i] && !page.contains(kInheritablePageKeys[i]))
        page.set(std::string(kInheritablePageKeys[i]), *listed.inherited[i]);
    page.set("Parent", pdf::Object(*tree_ref));
    // A page listed again becomes a page of its own, as other readers show it twice.
    placed.emplace_back(kept.insert(listed.page).second ? listed.page : ObjectRef{}, std::move(page));
  }
  pdf::Array kids;
  kids.reserve(placed.size());
  for (auto& [ref, page] : placed) {
    if (ref == ObjectRef{}) {
      ref = doc_add_object(model, pdf::Object(std::move(page)));
    } else {
      doc_set_object(model, ref, pdf::Object(std::move(page)));
    }
    kids.emplace_back(ref);
  }
  const auto count = static_cast<std::uint32_t>(kids.size());
  tree->set("Kids", pdf::Object(std::move(kids)));
  tree->set("Count", pdf::Object(static_cast<std::int64_t>(count)));
  doc_set_object(model, *tree_ref, pdf::Object(std::move(*tree)));
  return count;
}

}  // namespace vellum::doc
