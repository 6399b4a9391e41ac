#include "vellum/doc/outline.hpp"

#include <map>
#include <set>

#include "vellum/pdf/text_string.hpp"
#include "vellum/util/text.hpp"

namespace vellum::doc {
namespace {

constexpr int kMaxOutlineDepth = 31;
constexpr std::size_t kOutlineItemBudget = 20000;
constexpr int kMaxNamedIndirections = 4;
constexpr int kMaxNameTreeDepth = 32;

using PageMap = std::map<ObjectRef, std::uint32_t>;

PageMap page_map(const DocModel& model) {
  PageMap map;
  const std::vector<ObjectRef> pages = doc_page_list(model);
  for (std::size_t i = 0; i < pages.size(); ++i) map.emplace(pages[i], static_cast<std::uint32_t>(i));
  return map;
}

// One step through a reference; a dangling one stays the reference (and matches nothing).
const pdf::Object& follow(const DocModel& model, const pdf::Object& value) { return model.document.resolve(value); }

const pdf::Dictionary* followed_dict(const DocModel& model, const pdf::Object* value) {
  return value ? follow(model, *value).as_dict() : nullptr;
}

const pdf::Dictionary* catalog(const DocModel& model) {
  auto root = model.document.root_ref();
  if (!root) return nullptr;
  const pdf::Object* object = model.document.find(*root);
  return object ? object->as_dict() : nullptr;
}

// A text string through the shared decoder; any other kind is empty text.
std::string text_of(const DocModel& model, const pdf::Object* value) {
  if (!value) return {};
  const pdf::String* string = follow(model, *value).as_string();
  return string ? pdf::decode_text_string(string->bytes) : std::string{};
}

class Resolver {
 public:
  Resolver(const DocModel& model, const PageMap& pages) : model_(model), pages_(pages) {}

  // The page an outline item or link goes to: its Dest, else its GoTo action's D.
  std::optional<std::uint32_t> dest_page_of(const pdf::Dictionary& dict) const {
    if (const pdf::Object* dest = dict.get("Dest")) return destination_page(*dest, 0);
    const pdf::Dictionary* action = followed_dict(model_, dict.get("A"));
    if (action && action->get("S") && action->get("S")->is_name("GoTo")) {
      if (const pdf::Object* d = action->get("D")) return destination_page(*d, 0);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::uint32_t> destination_page(const pdf::Object& value, int depth) const {
    if (depth > kMaxNamedIndirections) return std::nullopt;
    const pdf::Object& dest = follow(model_, value);
    if (const pdf::Name* name = dest.as_name()) return named_page(name->bytes, depth);
    if (const pdf::String* string = dest.as_string()) return named_page(string->bytes, depth);
    const pdf::Array* array = dest.as_array();
    if (!array || array->empty()) return std::nullopt;
    const pdf::Object& first = array->front();
    if (auto ref = first.as_reference()) {
      auto found = pages_.find(*ref);
      return found == pages_.end() ? std::nullopt : std::optional(found->second);
    }
    if (const std::int64_t* n = first.as_integer(); n && *n >= 0 && *n <= 0xFFFFFFFFll)
      return static_cast<std::uint32_t>(*n);
    return std::nullopt;
  }

  std::optional<std::uint32_t> named_page(const std::string& name, int depth) const {
    auto found = named_destination(name);
    if (!found) return std::nullopt;
    return destination_page(*found, depth + 1);
  }

  // The destination a name stands for: the catalog's Dests dictionary first, then the Dests
  // name tree under Names.
  std::optional<pdf::Object> named_destination(const std::string& name) const {
    const pdf::Dictionary* cat = catalog(model_);
    if (!cat) return std::nullopt;
    if (const pdf::Dictionary* dests = followed_dict(model_, cat->get("Dests"))) {
      if (const pdf::Object* entry = dests->get(name)) return destination_value(*entry);
    }
    if (const pdf::Dictionary* names = followed_dict(model_, cat->get("Names"))) {
      if (const pdf::Object* tree = names->get("Dests")) {
        std::set<const pdf::Object*> visited;
        if (const pdf::Object* found = name_tree_lookup(*tree, name, 0, visited)) return destination_value(*found);
      }
    }
    return std::nullopt;
  }

  // A dictionary destination holds the array in D (null without one).
  pdf::Object destination_value(const pdf::Object& value) const {
    const pdf::Object& target = follow(model_, value);
    if (const pdf::Dictionary* dict = target.as_dict()) {
      const pdf::Object* d = dict->get("D");
      return d ? follow(model_, *d) : pdf::Object{};
    }
    return target;
  }

  // Each node is searched at most once, so a tree whose kids repeat or loop stays linear.
  const pdf::Object* name_tree_lookup(const pdf::Object& node_value, const std::string& key, int depth,
                                      std::set<const pdf::Object*>& visited) const {
    if (depth > kMaxNameTreeDepth) return nullptr;
    const pdf::Object& node_object = follow(model_, node_value);
    const pdf::Dictionary* node = node_object.as_dict();
    if (!node || !visited.insert(&node_object).second) return nullptr;
    if (const pdf::Object* names_entry = node->get("Names")) {
      if (const pdf::Array* names = follow(model_, *names_entry).as_array()) {
        for (std::size_t i = 0; i + 1 < names->size(); i += 2) {
          const pdf::String* candidate = follow(model_, (*names)[i]).as_string();
          if (candidate && candidate->bytes == key) return &(*names)[i + 1];
        }
      }
    }
    const pdf::Object* kids_entry = node->get("Kids");
    const pdf::Array* kids = kids_entry ? follow(model_, *kids_entry).as_array() : nullptr;
    if (!kids) return nullptr;
    for (const pdf::Object& kid_value : *kids) {
      const pdf::Object& kid = follow(model_, kid_value);
      if (const pdf::Dictionary* dict = kid.as_dict()) {
        const pdf::Object* limits_entry = dict->get("Limits");
        const pdf::Array* limits = limits_entry ? follow(model_, *limits_entry).as_array() : nullptr;
        if (limits && limits->size() >= 2) {
          const pdf::String* low = follow(model_, (*limits)[0]).as_string();
          const pdf::String* high = follow(model_, (*limits)[1]).as_string();
          // Bytewise order, a proper prefix first.
          const std::string low_bytes = low ? low->bytes : std::string{};
          const std::string high_bytes = high ? high->bytes : std::string("\xFF");
          if (key < low_bytes || high_bytes < key) continue;
        }
      }
      if (const pdf::Object* found = name_tree_lookup(kid, key, depth + 1, visited)) return found;
    }
    return nullptr;
  }

  const DocModel& model_;
  const PageMap& pages_;
};

class OutlineReader {
 public:
  OutlineReader(const DocModel& model, const PageMap& pages) : model_(model), resolver_(model, pages) {}

  std::vector<OutlineNode> read_level(ObjectRef start, int depth) {
    std::vector<OutlineNode> level;
    if (depth > kMaxOutlineDepth) return level;
    std::optional<ObjectRef> current = start;
    while (current) {
      if (budget_ == 0 || !visited_.insert(*current).second) break;
      --budget_;
      const pdf::Object* object = model_.document.find(*current);
      const pdf::Dictionary* item = object ? object->as_dict() : nullptr;
      if (!item) break;
      OutlineNode node;
      if (const pdf::Object* first = item->get("First"); first && first->as_reference())
        node.children = read_level(*first->as_reference(), depth + 1);
      node.title = text_of(model_, item->get("Title"));
      node.page_index = resolver_.dest_page_of(*item);
      level.push_back(std::move(node));
      const pdf::Object* next = item->get("Next");
      current = next ? next->as_reference() : std::nullopt;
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
  const pdf::Dictionary* cat = catalog(model);
  const pdf::Object* outlines_entry = cat ? cat->get("Outlines") : nullptr;
  auto outlines_ref = outlines_entry ? outlines_entry->as_reference() : std::nullopt;
  if (!outlines_ref) return {};
  const pdf::Object* outlines = model.document.find(*outlines_ref);
  const pdf::Dictionary* root = outlines ? outlines->as_dict() : nullptr;
  const pdf::Object* first = root ? root->get("First") : nullptr;
  if (!first || !first->as_reference()) return {};
  const PageMap pages = page_map(model);
  OutlineReader reader(model, pages);
  return reader.read_level(*first->as_reference(), 0);
}

std::optional<LinkTarget> doc_link_target(const DocModel& model, ObjectRef annotation) {
  const pdf::Object* object = model.document.find(annotation);
  const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
  if (!dict) return std::nullopt;
  const pdf::Dictionary* action = followed_dict(model, dict->get("A"));
  if (action && action->get("S") && action->get("S")->is_name("URI")) {
    std::string uri(util::trim_white_space(text_of(model, action->get("URI"))));
    if (uri.empty()) return std::nullopt;
    return LinkTarget::to_uri(std::move(uri));
  }
  const PageMap pages = page_map(model);
  auto page = Resolver(model, pages).dest_page_of(*dict);
  if (!page) return std::nullopt;
  return LinkTarget::to_page(*page);
}

}  // namespace vellum::doc
