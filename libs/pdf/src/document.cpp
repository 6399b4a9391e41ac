#include "vellum/pdf/document.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "by_number.hpp"

namespace vellum::pdf {

const Object* Document::find(ObjectRef ref) const { return objects.get(ref); }

std::expected<const Object*, PdfError> Document::lookup(ObjectRef ref) const {
  if (const Object* object = find(ref)) return object;
  return std::unexpected(PdfError{PdfError::Kind::Lookup, "object " + to_string(ref) + " is missing"});
}

const Object& Document::resolve(const Object& value) const {
  if (auto ref = value.as_reference()) {
    if (const Object* target = find(*ref)) return *target;
  }
  return value;
}

std::expected<ObjectRef, PdfError> Document::chain_end(ObjectRef ref) const {
  auto object = lookup(ref);
  for (int followed = 1; object && followed < kMaxReferenceChain; ++followed) {
    auto next = (*object)->as_reference();
    if (!next) return ref;
    ref = *next;
    object = lookup(ref);
  }
  if (!object) return std::unexpected(object.error());
  return ref;
}

const Object* Document::follow(const Object& value) const {
  auto ref = value.as_reference();
  return ref ? follow(*ref) : &value;
}

const Object* Document::follow(ObjectRef ref) const {
  // chain_end's walk, looking each object up once.
  const Object* object = find(ref);
  for (int followed = 1; object && followed < kMaxReferenceChain; ++followed) {
    auto next = object->as_reference();
    if (!next) return object;
    object = find(*next);
  }
  return object && !object->as_reference() ? object : nullptr;
}

Object* Document::follow_mut(ObjectRef ref) {
  auto end = chain_end(ref);
  const Object* object = end ? find(*end) : nullptr;
  return object && !object->as_reference() ? objects.get_mut(*end) : nullptr;
}

Object* Document::follow_mut(Object& value) {
  auto ref = value.as_reference();
  return ref ? follow_mut(*ref) : &value;
}

ObjectRef Document::add(Object value) {
  ObjectRef ref{++max_object_number, 0};
  objects.insert_or_assign(ref, std::move(value));
  return ref;
}

std::optional<ObjectRef> Document::root_ref() const {
  if (const Object* root = trailer.get("Root")) return root->as_reference();
  return std::nullopt;
}

Document empty_document(std::string_view version) {
  Document doc;
  doc.version = std::string(version);
  return doc;
}

std::optional<std::string> type_name(const Object& object) {
  const Dictionary* dict = object.dict_or_stream_dict();
  if (!dict) return std::nullopt;
  const Object* type = dict->get("Type");
  if (!type || !type->as_name()) return std::nullopt;
  return type->as_name()->bytes;
}

}  // namespace vellum::pdf

namespace vellum::pdf {
namespace {

std::uint64_t key_of(ObjectRef ref) { return (static_cast<std::uint64_t>(ref.number) << 16) | ref.generation; }

// The slots a by-number table of a table's references takes: its highest number and one where
// the numbers are not far more spread than its objects, else none (a hash serves them).
std::size_t dense_numbers(const ObjectTable& objects) {
  const std::optional<ObjectRef> last = objects.last_ref();
  const std::uint64_t numbers = last ? std::uint64_t{last->number} + 1 : 0;
  return detail::numbers_dense(numbers, objects.size()) ? static_cast<std::size_t>(numbers) : 0;
}

// References met, by number in a bitmap for the generation-0 references of a table whose numbers
// are dense enough, in a hash set for the rest.
class RefSet {
 public:
  explicit RefSet(const ObjectTable& objects) : dense_(dense_numbers(objects)) {}
  // False when ref was met before.
  bool insert(ObjectRef ref) {
    if (ref.generation == 0 && ref.number < dense_.size()) {
      if (dense_[ref.number]) return false;
      dense_[ref.number] = true;
      return true;
    }
    return sparse_.insert(key_of(ref)).second;
  }
  bool contains(ObjectRef ref) const {
    if (ref.generation == 0 && ref.number < dense_.size()) return dense_[ref.number];
    return sparse_.count(key_of(ref)) != 0;
  }

 private:
  std::vector<bool> dense_;
  std::unordered_set<std::uint64_t> sparse_;
};

// What a walk asks of each kid: the caller's keys, then Kids; and who is told of each page.
struct PageWalk {
  std::span<const std::string_view> keys;  // ends with "Kids"
  const PageLook* on_page = nullptr;
  PageTreeSkips* skips = nullptr;  // told of what the walk leaves out, when given
};

// The page tree's root: the catalog's Pages, when it is a reference to a dictionary.
std::optional<std::pair<ObjectRef, const Dictionary*>> page_tree_root(const Document& doc) {
  auto root = doc.root_ref();
  if (!root) return std::nullopt;
  const Object* catalog = doc.find(*root);
  const Dictionary* catalog_dict = catalog ? catalog->as_dict() : nullptr;
  if (!catalog_dict) return std::nullopt;
  const Object* pages_value = catalog_dict->get("Pages");
  auto pages_ref = pages_value ? pages_value->as_reference() : std::nullopt;
  if (!pages_ref) return std::nullopt;
  const Object* tree = doc.find(*pages_ref);
  const Dictionary* tree_dict = tree ? tree->as_dict() : nullptr;
  if (!tree_dict) return std::nullopt;
  return std::pair{*pages_ref, tree_dict};
}

constexpr std::string_view kKidsKey[] = {"Kids"};

// The Kids of a Pages node, where they are an array.
const Array* kids_of(const Document& doc, const Dictionary& node) {
  const Object* kids_value = node.get("Kids");
  return kids_value ? doc.resolve(*kids_value).as_array() : nullptr;
}

// A depth-first walk of the page tree that can stop after any page and go on later: the Pages
// nodes it is inside of, each with the kid it goes on at, and the pages found so far. With
// counts, each Pages node is added to them when the walk enters it and given the number of
// pages found below it when the walk leaves it.
class TreeWalk {
 public:
  TreeWalk(const Document& doc, std::vector<std::pair<ObjectRef, std::uint64_t>>* counts, const PageWalk& walk)
      : visited_(doc.objects), counts_(counts), walk_(walk) {
    auto root = page_tree_root(doc);
    if (!root) return;
    visited_.insert(root->first);
    enter(doc, root->first, *root->second);
  }

  // Walks on until more than `wanted` pages are found or the tree is walked. A walk that goes on
  // after stopping finds each node's Kids again (what it stopped at is then gone).
  void walk_to(const Document& doc, std::size_t wanted) {
    if (stopped_) {
      for (Level& level : levels_) {
        const Object* node = doc.find(level.node);
        const Dictionary* dict = node ? node->as_dict() : nullptr;
        level.kids = dict ? kids_of(doc, *dict) : nullptr;
      }
      stopped_ = false;
    }
    while (!levels_.empty()) {
      if (pages.size() > wanted) {
        stopped_ = true;
        return;
      }
      step(doc);
    }
  }

  std::vector<ObjectRef> pages;

 private:
  struct Level {
    ObjectRef node;
    const Array* kids = nullptr;
    std::size_t next = 0;   // the kid to look at next
    std::size_t first = 0;  // pages found before the node
    std::size_t slot = 0;   // the node's place in counts
  };

  void enter(const Document& doc, ObjectRef ref, const Dictionary& node) {
    const std::size_t slot = counts_ ? counts_->size() : 0;
    if (counts_) counts_->emplace_back(ref, 0);
    levels_.push_back(Level{ref, kids_of(doc, node), 0, pages.size(), slot});
  }

  // Looks at the next kid of the innermost node, or leaves that node when it has no more.
  void step(const Document& doc) {
    Level& level = levels_.back();
    if (!level.kids || level.next >= level.kids->size()) {
      if (counts_) (*counts_)[level.slot].second = pages.size() - level.first;
      levels_.pop_back();
      return;
    }
    const int depth = static_cast<int>(levels_.size());
    auto ref = (*level.kids)[level.next++].as_reference();
    if (!ref) return;  // a page must be an indirect object
    // A page is only looked at (whether it is a dictionary with Kids), not read: a long
    // document's page dictionaries stay unread until something needs them.
    const ObjectPeek seen = doc.objects.peek(*ref, walk_.keys);
    const Dictionary* dict = seen.kind == ObjectPeek::Kind::Read ? seen.object->as_dict() : nullptr;
    if (!dict && seen.kind != ObjectPeek::Kind::Dictionary) return;
    const bool has_kids = dict ? dict->contains("Kids") : seen.values[walk_.keys.size() - 1].has_value();
    if (!visited_.insert(*ref)) {
      if (!has_kids && walk_.skips) walk_.skips->repeated_page = true;
      return;
    }
    if (has_kids) {
      if (depth >= kMaxPageTreeLevels) {
        if (walk_.skips) walk_.skips->too_deep = true;
        return;
      }
      if (!dict) {
        const Object* read = doc.find(*ref);
        dict = read ? read->as_dict() : nullptr;
        if (!dict) return;
      }
      enter(doc, *ref, *dict);
    } else {
      pages.push_back(*ref);
      if (walk_.on_page) (*walk_.on_page)(*ref, seen);
    }
  }

  RefSet visited_;
  std::vector<Level> levels_;
  std::vector<std::pair<ObjectRef, std::uint64_t>>* counts_;
  PageWalk walk_;
  bool stopped_ = false;
};

std::vector<ObjectRef> walk_page_tree(const Document& doc, std::vector<std::pair<ObjectRef, std::uint64_t>>* counts,
                                      const PageWalk& walk = PageWalk{kKidsKey, nullptr}) {
  TreeWalk tree(doc, counts, walk);
  tree.walk_to(doc, std::numeric_limits<std::size_t>::max());
  return std::move(tree.pages);
}

// Calls f on every reference inside a value (stream dictionaries included).
template <typename F>
void for_each_reference(const Object& root, F&& f) {
  std::vector<const Object*> stack{&root};
  while (!stack.empty()) {
    const Object* object = stack.back();
    stack.pop_back();
    switch (object->kind()) {
      case Kind::Reference: f(*object->as_reference()); break;
      case Kind::Array:
        for (const Object& item : *object->as_array()) stack.push_back(&item);
        break;
      case Kind::Dictionary:
      case Kind::Stream: {
        const Dictionary& dict = *object->dict_or_stream_dict();
        for (std::size_t i = 0; i < dict.size(); ++i) stack.push_back(&dict.value_at(i));
        break;
      }
      default: break;
    }
  }
}

// Old references to new ones: by number for the generation-0 references of a table whose numbers
// are dense enough, in a hash map for the rest.
class RefMap {
 public:
  explicit RefMap(const ObjectTable& objects) : dense_(dense_numbers(objects)) {
    if (dense_.empty()) sparse_.reserve(objects.size());
  }
  // False when from already has a new reference.
  bool emplace(ObjectRef from, ObjectRef to) {
    if (from.generation == 0 && from.number < dense_.size()) {
      std::optional<ObjectRef>& slot = dense_[from.number];
      if (slot) return false;
      slot = to;
      return true;
    }
    return sparse_.emplace(from, to).second;
  }
  std::optional<ObjectRef> find(ObjectRef from) const {
    if (from.generation == 0 && from.number < dense_.size()) return dense_[from.number];
    auto it = sparse_.find(from);
    if (it == sparse_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::optional<ObjectRef>> dense_;
  std::unordered_map<ObjectRef, ObjectRef> sparse_;
};

// Rewrites every reference inside a value through map; references map does not know become null.
void rewrite_references(Object& root, const RefMap& map) {
  std::vector<Object*> stack{&root};
  while (!stack.empty()) {
    Object* object = stack.back();
    stack.pop_back();
    switch (object->kind()) {
      case Kind::Reference: {
        auto to = map.find(*object->as_reference());
        *object = to ? Object(*to) : Object();
        break;
      }
      case Kind::Array:
        for (Object& item : *object->as_array_mut()) stack.push_back(&item);
        break;
      case Kind::Dictionary:
      case Kind::Stream: {
        Dictionary& dict = *object->dict_or_stream_dict_mut();
        for (std::size_t i = 0; i < dict.size(); ++i) stack.push_back(&dict.value_at_mut(i));
        break;
      }
      default: break;
    }
  }
}

}  // namespace

std::vector<ObjectRef> page_list(const Document& doc) { return walk_page_tree(doc, nullptr); }

// The walk is held by a pointer of no type: its class is this file's own, which a member of
// a class named outside it may not be.
struct PageListWalk::State {
  explicit State(const Document& doc)
      : walk(new TreeWalk(doc, nullptr, PageWalk{kKidsKey, nullptr}),
             [](void* tree) { delete static_cast<TreeWalk*>(tree); }) {}
  TreeWalk& tree() { return *static_cast<TreeWalk*>(walk.get()); }
  std::unique_ptr<void, void (*)(void*)> walk;
};

PageListWalk::PageListWalk(const Document& doc) : state_(std::make_unique<State>(doc)) {}
PageListWalk::~PageListWalk() = default;
PageListWalk::PageListWalk(PageListWalk&&) noexcept = default;
PageListWalk& PageListWalk::operator=(PageListWalk&&) noexcept = default;

std::optional<ObjectRef> PageListWalk::page(const Document& doc, std::size_t index) {
  TreeWalk& tree = state_->tree();
  if (index >= tree.pages.size()) tree.walk_to(doc, index);
  if (index >= tree.pages.size()) return std::nullopt;
  return tree.pages[index];
}

std::vector<ObjectRef> page_list_looking(const Document& doc, std::span<const std::string_view> keys,
                                         const PageLook& on_page, PageTreeSkips* skips) {
  // More keys than a look takes make every page read instead (ObjectTable::peek).
  std::vector<std::string_view> asked(keys.begin(), keys.end());
  asked.push_back("Kids");
  return walk_page_tree(doc, nullptr, PageWalk{asked, &on_page, skips});
}

std::vector<std::pair<ObjectRef, std::uint64_t>> page_tree_counts(const Document& doc) {
  std::vector<std::pair<ObjectRef, std::uint64_t>> counts;
  walk_page_tree(doc, &counts);
  return counts;
}

std::vector<std::pair<ObjectRef, std::uint64_t>> wrong_page_counts(const Document& doc) {
  std::vector<std::pair<ObjectRef, std::uint64_t>> wrong;
  for (const auto& [node, pages] : page_tree_counts(doc)) {
    const Object* stored = doc.find(node);
    const Dictionary* dict = stored ? stored->as_dict() : nullptr;
    const Object* count = dict ? dict->get("Count") : nullptr;
    const std::int64_t* value = count ? doc.resolve(*count).as_integer() : nullptr;
    if (value && *value >= 0 && static_cast<std::uint64_t>(*value) == pages) continue;
    wrong.emplace_back(node, pages);
  }
  return wrong;
}

void set_page_counts(Document& doc, std::span<const std::pair<ObjectRef, std::uint64_t>> counts) {
  for (const auto& [node, pages] : counts) {
    Object* own = doc.follow_mut(node);
    if (Dictionary* writable = own ? own->as_dict_mut() : nullptr)
      writable->set("Count", Object(static_cast<std::int64_t>(pages)));
  }
}

std::vector<ObjectRef> remove_unreachable(Document& doc) {
  RefSet reached(doc.objects);
  std::vector<ObjectRef> pending;
  auto visit = [&](ObjectRef ref) {
    if (doc.objects.count(ref) && reached.insert(ref)) pending.push_back(ref);
  };
  for_each_reference(Object(doc.trailer), visit);
  // Only looked at: an object nothing has read stays unread, so the walk holds one at a time.
  while (!pending.empty()) {
    ObjectRef ref = pending.back();
    pending.pop_back();
    doc.objects.look(ref, [&](const Object& object) { for_each_reference(object, visit); });
  }
  std::vector<ObjectRef> removed;
  doc.objects.erase_if_ref([&](ObjectRef ref) {
    if (reached.contains(ref)) return false;
    removed.push_back(ref);
    return true;
  });
  return removed;
}

std::vector<ObjectRef> add_null_for_missing(Document& doc) {
  std::vector<ObjectRef> missing;
  auto visit = [&](ObjectRef ref) {
    if (ref.number != 0 && ref.number <= doc.max_object_number && !doc.objects.count(ref)) missing.push_back(ref);
  };
  for_each_reference(Object(doc.trailer), visit);
  for (auto it = doc.objects.begin(); it != doc.objects.end(); ++it)
    it.look([&](const Object& object) { for_each_reference(object, visit); });
  // One object a number, and none beside a generation that stands: the writer keeps one
  // generation of a number.
  std::sort(missing.begin(), missing.end());
  missing.erase(
      std::unique(missing.begin(), missing.end(), [](ObjectRef a, ObjectRef b) { return a.number == b.number; }),
      missing.end());
  std::erase_if(missing, [&doc](ObjectRef ref) { return !doc.objects.generations_of(ref.number).empty(); });
  for (ObjectRef ref : missing) doc.objects.insert_or_assign(ref, Object(Null{}));
  return missing;
}

void renumber(Document& doc, std::uint32_t first_number) {
  RefMap map(doc.objects);
  std::uint32_t next = first_number;
  for (ObjectRef page : page_list(doc))
    if (map.emplace(page, ObjectRef{next, 0})) ++next;
  for (auto it = doc.objects.begin(); it != doc.objects.end(); ++it)
    if (map.emplace(it.ref(), ObjectRef{next, 0})) ++next;
  // Each object is rewritten where it is and only its reference changes.
  doc.objects.for_each_mut([&](ObjectRef, Object& object) { rewrite_references(object, map); });
  doc.objects.rename([&](ObjectRef ref) { return *map.find(ref); });
  Object trailer(std::move(doc.trailer));
  rewrite_references(trailer, map);
  doc.trailer = std::move(*trailer.as_dict_mut());
  doc.max_object_number = next > 0 ? next - 1 : 0;
}

}  // namespace vellum::pdf
