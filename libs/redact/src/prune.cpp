// What was taken out leaves the file: resource entries that nothing still drawing from their
// dictionary uses are dropped, so a full rewrite no longer reaches the XObjects (and property
// lists) a redaction took out of the content.
#include <algorithm>
#include <unordered_set>

#include "internal.hpp"
#include "prune.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/resources.hpp"

namespace vellum::redact::detail {

namespace {

using pdf::ContentOperation;
using pdf::ObjectRef;

std::optional<std::vector<ContentOperation>> parsed_stream(const doc::DocModel& model, ObjectRef ref) {
  auto data = decoded_stream(model, ref);
  if (!data) return std::nullopt;
  auto operations = pdf::parse_content(*data);
  if (!operations) return std::nullopt;
  return std::move(*operations);
}

std::optional<std::vector<ContentOperation>> page_operations(const doc::DocModel& model, std::uint32_t index) {
  auto streams = doc::doc_page_content_streams(model, index);
  if (!streams) return std::nullopt;
  pdf::Bytes joined;
  for (ObjectRef ref : *streams) {
    auto data = decoded_stream(model, ref);
    if (!data) return std::nullopt;
    joined.insert(joined.end(), data->begin(), data->end());
    joined.push_back('\n');
  }
  auto operations = pdf::parse_content(joined);
  if (!operations) return std::nullopt;
  return std::move(*operations);
}

void merge(UsedNames& into, const UsedNames& from) {
  into.all = into.all || from.all;
  into.names.insert(from.names.begin(), from.names.end());
}

void add_inheriting(const doc::DocModel& model, std::span<const ContentOperation> operations,
                    const pdf::Dictionary* xobjects, std::string_view category, std::uint32_t depth,
                    std::unordered_set<ObjectRef>& visited, UsedNames& out) {
  if (!xobjects || out.all) return;
  for (const std::string& name : names_used(operations, "XObject")) {
    auto ref = xobjects->ref_at(name);
    if (!ref) continue;
    const pdf::Object* target = model.document.follow(*ref);
    const pdf::Stream* stream = target ? target->as_stream() : nullptr;
    if (!stream || !stream->dict.get("Subtype") || !stream->dict.get("Subtype")->is_name("Form")) continue;
    if (stream->dict.get("Resources") || !visited.insert(*ref).second) continue;
    if (depth >= kMaxFormDepth) {
      out.all = true;
      return;
    }
    auto nested = parsed_stream(model, *ref);
    if (!nested) {
      out.all = true;
      return;
    }
    const auto used = names_used(*nested, category);
    out.names.insert(used.begin(), used.end());
    add_inheriting(model, *nested, xobjects, category, depth + 1, visited, out);
  }
}

}  // namespace

UsedNames used_with_inheriting_forms(const doc::DocModel& model, std::span<const ContentOperation> operations,
                                     const pdf::Dictionary* xobjects, std::string_view category) {
  UsedNames out;
  out.names = names_used(operations, category);
  std::unordered_set<ObjectRef> visited;
  add_inheriting(model, operations, xobjects, category, 0, visited, out);
  return out;
}

namespace {

// Whatever content draws from the dictionary at a place, and what it uses of the category.
class PlaceUsers {
 public:
  PlaceUsers(const doc::DocModel& model, const std::unordered_set<ObjectRef>& unreachable)
      : model_(model), unreachable_(unreachable), pages_(doc::doc_page_list(model)) {}

  UsedNames used(const ResourcePlace& place, std::string_view category) {
    UsedNames out;
    const pdf::Document& doc = model_.document;
    for (std::uint32_t i = 0; i < pages_.size() && !out.all; ++i) {
      if (page_resource_place(doc, pages_[i], category) != place) continue;
      auto operations = page_operations(model_, i);
      if (!operations) return everything();
      auto resources = doc::doc_page_resources(model_, i);
      const pdf::Dictionary* xobjects = resources ? resources->dict_at(doc, "XObject") : nullptr;
      merge(out, used_with_inheriting_forms(model_, *operations, xobjects, category));
    }
    for (const auto& [ref, object] : doc.objects) {
      if (out.all) break;
      if (unreachable_.contains(ref) || own_resource_place(doc, ref, category) != place) continue;
      const pdf::Dictionary* dict = object.dict_or_stream_dict();
      if (!dict) continue;
      const auto type = pdf::type_name(object);
      if (type == "Page" || type == "Pages") continue;  // pages are counted above, with what they inherit
      const pdf::Dictionary* own = dict->dict_at(doc, "Resources");
      const pdf::Dictionary* xobjects = own ? own->dict_at(doc, "XObject") : nullptr;
      std::vector<ObjectRef> streams;
      const pdf::Object* subtype = dict->get("Subtype");
      if (object.as_stream()) {
        streams.push_back(ref);  // a form, a tiling pattern: content drawn from these resources
      } else if (subtype && subtype->is_name("Type3")) {
        if (const pdf::Dictionary* procs = dict->dict_at(doc, "CharProcs")) {
          for (std::size_t k = 0; k < procs->size(); ++k) {
            if (auto proc = procs->value_at(k).as_reference()) streams.push_back(*proc);
          }
        }
      } else {
        return everything();  // something else holds these resources: keep them all
      }
      for (ObjectRef stream : streams) {
        auto operations = parsed_stream(model_, stream);
        if (!operations) return everything();
        merge(out, used_with_inheriting_forms(model_, *operations, xobjects, category));
      }
    }
    return out;
  }

 private:
  static UsedNames everything() {
    UsedNames all;
    all.all = true;
    return all;
  }

  const doc::DocModel& model_;
  const std::unordered_set<ObjectRef>& unreachable_;
  std::vector<ObjectRef> pages_;
};

}  // namespace

void drop_unused_resources(doc::DocModel& model, std::vector<std::pair<ResourcePlace, std::string>> places) {
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  if (places.empty()) return;
  pdf::Document reach = model.document;  // shares every object; only the copy loses any
  const auto removed = pdf::remove_unreachable(reach);
  const std::unordered_set<ObjectRef> unreachable(removed.begin(), removed.end());
  for (const auto& [place, category] : places) {
    if (unreachable.contains(place.object)) continue;  // gone with the rewrite, and all it holds
    const pdf::Dictionary* dict = dict_at_place(model.document, place, category);
    if (!dict || dict->empty()) continue;
    PlaceUsers users(model, unreachable);
    const UsedNames used = users.used(place, category);
    if (used.all) continue;
    std::vector<std::string> unused;
    for (const std::string& key : dict->keys()) {
      if (!used.uses(key)) unused.push_back(key);
    }
    if (unused.empty()) continue;
    pdf::Dictionary* target = dict_at_place(model.document, place, category);
    for (const std::string& key : unused) target->remove(key);
  }
}

}  // namespace vellum::redact::detail
