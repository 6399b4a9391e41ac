#include "vellum/doc/name_tree.hpp"

#include <unordered_set>

#include "vellum/doc/limits.hpp"

namespace vellum::doc {
namespace {

// The walk below serves both the reading and the changing side; these give each its own kind
// of access.
const pdf::Object* target(const pdf::Document& doc, const pdf::Object& value) { return doc.follow(value); }
pdf::Object* target(pdf::Document& doc, pdf::Object& value) { return doc.follow_mut(value); }
const pdf::Dictionary* dict_of(const pdf::Object& object) { return object.as_dict(); }
pdf::Dictionary* dict_of(pdf::Object& object) { return object.as_dict_mut(); }
const pdf::Array* kids_of(const pdf::Document& doc, const pdf::Dictionary& node) { return node.array_at(doc, "Kids"); }
pdf::Array* kids_of(pdf::Document& doc, pdf::Dictionary& node) { return node.array_at_mut(doc, "Kids"); }

// Walks the nodes from value down, depth first in Kids order, each node once and at most
// kMaxNameTreeDepth levels below the root. visit(node) answers true to end the whole walk;
// enter(kid) whether to walk into a kid. Answers whether the walk was ended.
template <typename Doc, typename Value, typename Visit, typename Enter>
bool walk(Doc& doc, Value& value, int depth, std::unordered_set<const void*>& visited, Visit& visit, Enter& enter) {
  if (depth > kMaxNameTreeDepth) return false;
  auto* object = target(doc, value);
  auto* node = object ? dict_of(*object) : nullptr;
  if (!node || !visited.insert(node).second) return false;
  if (visit(*node)) return true;
  auto* kids = kids_of(doc, *node);
  if (!kids) return false;
  for (auto& kid : *kids) {
    auto* kid_object = target(doc, kid);
    if (kid_object && enter(*kid_object) && walk(doc, *kid_object, depth + 1, visited, visit, enter)) return true;
  }
  return false;
}

const pdf::String* string_at(const pdf::Document& doc, const pdf::Array& array, std::size_t index) {
  const pdf::Object* value = index < array.size() ? doc.follow(array[index]) : nullptr;
  return value ? value->as_string() : nullptr;
}

// Whether a kid's Limits let key lie below it (a kid without them may hold any key).
bool may_hold(const pdf::Document& doc, const pdf::Object& kid, std::string_view key) {
  const pdf::Dictionary* dict = kid.as_dict();
  const pdf::Array* limits = dict ? dict->array_at(doc, "Limits") : nullptr;
  if (!limits || limits->size() < 2) return true;
  const pdf::String* low = string_at(doc, *limits, 0);
  const pdf::String* high = string_at(doc, *limits, 1);
  const std::string_view low_bytes = low ? std::string_view(low->bytes) : std::string_view();
  const std::string_view high_bytes = high ? std::string_view(high->bytes) : std::string_view("\xFF");
  return low_bytes <= key && key <= high_bytes;
}

}  // namespace

const pdf::Object* NameTree::find(std::string_view key) const {
  if (!root_) return nullptr;
  const pdf::Document& doc = *doc_;
  const pdf::Object* found = nullptr;
  auto visit = [&](const pdf::Dictionary& node) {
    const pdf::Array* names = node.array_at(doc, "Names");
    for (std::size_t i = 0; names && i + 1 < names->size(); i += 2) {
      const pdf::String* candidate = string_at(doc, *names, i);
      if (candidate && candidate->bytes == key) {
        found = &(*names)[i + 1];
        return true;
      }
    }
    return false;
  };
  auto enter = [&](const pdf::Object& kid) { return may_hold(doc, kid, key); };
  std::unordered_set<const void*> visited;
  walk(doc, *root_, 0, visited, visit, enter);
  return found;
}

void remove_names_if(pdf::Document& doc, pdf::Object& root, const std::function<bool(const pdf::Object& value)>& drop) {
  auto visit = [&](pdf::Dictionary& node) {
    pdf::Array* names = node.array_at_mut(doc, "Names");
    if (!names) return false;
    pdf::Array kept;
    for (std::size_t i = 0; i + 1 < names->size(); i += 2) {
      if (drop((*names)[i + 1])) continue;
      kept.push_back((*names)[i]);
      kept.push_back((*names)[i + 1]);
    }
    if (kept.size() + 1 >= names->size()) return false;  // nothing dropped (an unpaired last entry aside)
    *names = std::move(kept);
    if (names->empty())
      node.remove("Limits");
    else if (node.contains("Limits"))
      node.set("Limits", pdf::Object(pdf::Array{names->front(), (*names)[names->size() - 2]}));
    return false;
  };
  auto enter = [](const pdf::Object&) { return true; };
  std::unordered_set<const void*> visited;
  walk(doc, root, 0, visited, visit, enter);
}

}  // namespace vellum::doc
