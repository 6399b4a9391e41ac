// What was taken out leaves the file: resource entries that nothing still drawing from their
// dictionary uses are dropped, so a full rewrite no longer reaches the XObjects (and property
// lists) a redaction took out of the content.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "internal.hpp"
#include "prune.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/resources.hpp"

namespace vellum::redact::detail {

namespace {

using pdf::ContentOperation;
using pdf::ObjectRef;

// A stream that cannot be decoded and one that cannot be parsed both come back as nullopt. The
// callers below answer either with "all names are used", so an unreadable stream can only keep
// entries, not cost one that it draws.
std::optional<std::vector<ContentOperation>> parsed_stream(const doc::DocModel& model, ObjectRef ref) {
  auto data = decoded_stream(model, ref);
  if (!data) return std::nullopt;
  auto operations = pdf::parse_content(*data);
  if (!operations) return std::nullopt;
  return std::move(*operations);
}

// A page's content streams form one sequence of operators, so they are joined before parsing. One
// stream that fails to decode fails the page as a whole, since its names would be absent from the
// result.
std::optional<std::vector<ContentOperation>> page_operations(const doc::DocModel& model, const doc::PageLookup& pages,
                                                             std::uint32_t index) {
  auto streams = doc::doc_page_content_streams(model, pages, index);
  if (!streams) return std::nullopt;
  pdf::Bytes joined;
  for (ObjectRef ref : *streams) {
    auto data = decoded_stream(model, ref);
    if (!data) return std::nullopt;
    joined.insert(joined.end(), data->begin(), data->end());
    // Without the separator the last token of one stream would run into the first of the next: a
    // stream ending in "q" followed by one starting with "Q" would read as "qQ".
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

// A form without Resources looks its names up in the dictionary of whatever draws it, so its names
// count as uses of that dictionary too. The same `xobjects` is passed down at each level because
// such forms inherit it unchanged. Once `out.all` is set, the callers stop and keep every name.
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
    // A form with its own Resources does not draw from this dictionary; users_of records it as a
    // user of its own place. The insert lets each form be read once per call, which also ends the
    // recursion when forms draw each other in a circle.
    if (stream->dict.get("Resources") || !visited.insert(*ref).second) continue;
    // Names used below the depth limit would go unseen, so reaching it counts as using everything.
    // Forms drawn directly by the starting content are at depth 0.
    if (depth >= kMaxFormDepth) {
      out.all = true;
      return;
    }
    auto nested = parsed_stream(model, *ref);
    if (!nested) {
      out.all = true;
      return;
    }
    // Two sets of names are at work: those of `category` are collected, while the recursion
    // follows the XObject names, whichever category is asked for.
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

using Place = std::pair<ResourcePlace, std::string>;  // (place, category)

// Everything that draws from the dictionaries at the places: the pages (with what they inherit)
// and the objects holding Resources of their own, found in one walk over pages and objects.
struct Users {
  std::vector<std::uint32_t> pages;
  std::vector<ObjectRef> objects;
  bool foreign = false;  // something else holds these resources: keep them all
};

// The result has an entry for each place asked for, even one without users, because
// drop_unused_resources reads it with at(). A place that ends up with no users has no used names,
// so its dictionary is emptied.
std::map<Place, Users> users_of(const doc::DocModel& model, const doc::PageLookup& pages,
                                const std::unordered_set<ObjectRef>& unreachable, const std::vector<Place>& places) {
  std::map<Place, Users> users;
  std::set<std::string> categories;
  for (const Place& place : places) {
    users[place];
    categories.insert(place.second);
  }
  const pdf::Document& doc = model.document;
  for (std::uint32_t i = 0; i < pages.count(); ++i) {
    for (const std::string& category : categories) {
      // Pages that inherit from the same Pages node resolve to the same place, so the shared
      // dictionary gets all of their indices and keeps what at least one of them draws.
      auto place = page_resource_place(doc, pages.pages()[i], category);
      if (!place) continue;
      auto found = users.find({*place, category});
      if (found != users.end()) found->second.pages.push_back(i);
    }
  }
  for (const auto& [ref, object] : doc.objects) {
    // An object that the rewrite leaves out draws nothing in the new file, so it must not keep
    // names alive.
    if (unreachable.contains(ref)) continue;
    const auto type = pdf::type_name(object);
    if (type == "Page" || type == "Pages") continue;  // pages are counted above, with what they inherit
    for (const std::string& category : categories) {
      auto place = own_resource_place(doc, ref, category);
      if (!place) continue;
      auto found = users.find({*place, category});
      if (found == users.end()) continue;
      const pdf::Dictionary* dict = object.dict_or_stream_dict();
      const pdf::Object* subtype = dict ? dict->get("Subtype") : nullptr;
      // Streams and Type3 fonts hold content that used_by can read. How another kind of holder
      // uses the names cannot be told from content, so it marks the place as foreign. The Type3
      // test goes by Subtype because such a font is a plain dictionary, not a stream.
      if (object.as_stream() || (subtype && subtype->is_name("Type3"))) {
        found->second.objects.push_back(ref);
      } else {
        found->second.foreign = true;
      }
    }
  }
  return users;
}

UsedNames everything() {
  UsedNames all;
  all.all = true;
  return all;
}

// What the users of a place use of its category.
UsedNames used_by(const doc::DocModel& model, const doc::PageLookup& pages, const Users& users,
                  std::string_view category) {
  if (users.foreign) return everything();
  const pdf::Document& doc = model.document;
  UsedNames out;
  for (std::uint32_t i : users.pages) {
    auto operations = page_operations(model, pages, i);
    if (!operations) return everything();
    auto resources = doc::doc_page_resources(model, pages, i);
    // The XObject dictionary is needed for each category, not just for XObject: it is how forms
    // without Resources are found, and they may use names of the category too.
    const pdf::Dictionary* xobjects = resources ? resources->dict_at(doc, "XObject") : nullptr;
    merge(out, used_with_inheriting_forms(model, *operations, xobjects, category));
    if (out.all) return out;
  }
  for (ObjectRef ref : users.objects) {
    const pdf::Object* object = doc.follow(ref);
    const pdf::Dictionary* dict = object ? object->dict_or_stream_dict() : nullptr;
    if (!dict) continue;
    const pdf::Dictionary* own = dict->dict_at(doc, "Resources");
    const pdf::Dictionary* xobjects = own ? own->dict_at(doc, "XObject") : nullptr;
    std::vector<ObjectRef> streams;
    if (object->as_stream()) {
      streams.push_back(ref);  // a form, a tiling pattern: content drawn from these resources
    } else if (const pdf::Dictionary* procs = dict->dict_at(doc, "CharProcs")) {
      // PDF streams are indirect objects, so glyph procedures are reached through references. They
      // draw from the font's Resources, which is why they are read against `own`.
      for (std::size_t k = 0; k < procs->size(); ++k) {
        if (auto proc = procs->value_at(k).as_reference()) streams.push_back(*proc);
      }
    }
    for (ObjectRef stream : streams) {
      auto operations = parsed_stream(model, stream);
      if (!operations) return everything();
      merge(out, used_with_inheriting_forms(model, *operations, xobjects, category));
      if (out.all) return out;
    }
  }
  return out;
}

}  // namespace

// Works in three steps: narrow the places to existing, non-empty dictionaries that survive the
// rewrite, find the users of each, then remove the names no user draws. With Fm0 and Fm1 in a
// dictionary and only Fm0 drawn, Fm1 goes. The categories must be ones names_used reads, because
// for others it reports no names at all.
void drop_unused_resources(doc::DocModel& model, const doc::PageLookup& pages, std::vector<Place> places) {
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  if (places.empty()) return;
  pdf::Document reach = model.document;  // shares every object; only the copy loses any
  const auto removed = pdf::remove_unreachable(reach);
  const std::unordered_set<ObjectRef> unreachable(removed.begin(), removed.end());
  std::erase_if(places, [&](const Place& p) {
    if (unreachable.contains(p.first.object)) return true;  // gone with the rewrite, and all it holds
    const pdf::Dictionary* dict = dict_at_place(model.document, p.first, p.second);
    return !dict || dict->empty();
  });
  // Users are found once, before anything is removed. A form cut loose by the loop below therefore
  // still counts as a user in this pass, and the names it draws stay.
  const std::map<Place, Users> users = users_of(model, pages, unreachable, places);
  for (const auto& [place, category] : places) {
    const UsedNames used = used_by(model, pages, users.at({place, category}), category);
    if (used.all) continue;
    const pdf::Dictionary* dict = dict_at_place(model.document, place, category);
    std::vector<std::string> unused;
    // The dictionary is known to exist here, since places without one were erased above. Names are
    // gathered first and removed after the walk, so none is taken out while the keys are being
    // read.
    for (const std::string& key : dict->keys()) {
      if (!used.uses(key)) unused.push_back(key);
    }
    if (unused.empty()) continue;
    pdf::Dictionary* target = dict_at_place(model.document, place, category);
    for (const std::string& key : unused) target->remove(key);
  }
}

}  // namespace vellum::redact::detail
