// The XObject table, hit groups, removing draws, and redacting inside a form XObject.
#include "vellum/redact/xobjects.hpp"

#include <algorithm>
#include <limits>

#include "internal.hpp"
#include "vellum/pdf/content.hpp"

namespace vellum::redact {

namespace {

// Resolves the element first, so an entry held as an indirect reference reads like a direct
// number.
double number_at(const doc::DocModel& model, const pdf::Object& element) {
  return operand_number(model.document.resolve(element));
}

}  // namespace

// Entries past the sixth are ignored, and a shorter array leaves its remaining places at zero
// rather than at their identity values, which is why form_bbox_matrix checks for exactly six
// before it calls this.
Matrix redact_read_matrix(const doc::DocModel& model, const pdf::Array& elements) {
  Matrix m{};
  for (std::size_t i = 0; i < 6 && i < elements.size(); ++i) m[i] = number_at(model, elements[i]);
  return m;
}

// Gives the form's box in its own space, not yet carried through the Matrix, which is returned
// beside it. A BBox that is absent, not an array or not four long yields nullopt, while an absent
// or malformed Matrix only falls back to the identity.
std::optional<std::pair<Area, Matrix>> form_bbox_matrix(const doc::DocModel& model, const pdf::Dictionary& form) {
  const pdf::Object* bbox_object = form.get("BBox");
  if (!bbox_object) return std::nullopt;
  const pdf::Array* bbox = model.document.resolve(*bbox_object).as_array();
  if (!bbox || bbox->size() != 4) return std::nullopt;
  const double e0 = number_at(model, (*bbox)[0]), e1 = number_at(model, (*bbox)[1]);
  const double e2 = number_at(model, (*bbox)[2]), e3 = number_at(model, (*bbox)[3]);
  // A BBox may name any two opposite corners, so they are sorted: [100 50 0 20] becomes x from 0
  // to 100 and y from 20 to 50.
  const Area box{std::min(e0, e2), std::min(e1, e3), std::max(e0, e2), std::max(e1, e3)};
  Matrix matrix = kIdentity;
  if (const pdf::Object* m = form.get("Matrix")) {
    const pdf::Array* elements = model.document.resolve(*m).as_array();
    if (elements && elements->size() == 6) matrix = redact_read_matrix(model, *elements);
  }
  return std::pair{box, matrix};
}

// Builds the table from resource name to object, kind and geometry. Entries that are not
// references, or that lead to neither a dictionary nor a stream, are left out, so a later lookup
// of their names finds nothing. Two names for one object get an entry each.
XObjectTable collect_page_xobjects(const doc::DocModel& model, const pdf::Dictionary& resources) {
  XObjectTable table;
  const pdf::Object* entry = resources.get("XObject");
  if (!entry) return table;
  const pdf::Dictionary* xobjects = model.document.resolve(*entry).as_dict();
  if (!xobjects) return table;
  for (std::size_t i = 0; i < xobjects->size(); ++i) {
    auto ref = xobjects->value_at(i).as_reference();
    if (!ref) continue;
    const pdf::Object* target = model.document.follow(*ref);
    const pdf::Dictionary* dict = target ? target->dict_or_stream_dict() : nullptr;
    if (!dict) continue;
    // The kind starts as Other and changes only when the subtype, and for a form a usable BBox,
    // bears it out. redact_xobject answers Other with CannotRedact.
    XObjectInfo info{*ref, XObjectKind::Other, {}, kIdentity};
    const pdf::Object* subtype = dict->get("Subtype");
    if (subtype && subtype->is_name("Image")) {
      info.kind = XObjectKind::Image;
      // A side that is missing, zero, negative or too large for 32 bits becomes 0, so the
      // narrowing cast never wraps.
      const auto side = [&](const char* key) -> std::uint32_t {
        const std::optional<std::int64_t> n = dict->integer_at(model.document, key);
        return n && *n > 0 && *n <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*n) : 0;
      };
      info.width = side("Width");
      info.height = side("Height");
    } else if (subtype && subtype->is_name("Form")) {
      if (auto box = form_bbox_matrix(model, *dict)) {
        info.kind = XObjectKind::Form;
        info.bbox = box->first;
        info.matrix = box->second;
      }
    }
    table.insert_or_assign(xobjects->keys()[i], info);
  }
  return table;
}

std::optional<XObjectInfo> lookup_xobject_info(const XObjectTable& table, std::string_view name) {
  auto found = table.find(std::string(name));
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// Gathers the areas under each name, so that an XObject drawn several times is redacted once with
// all of them. The map makes the result run in name order, while each name's areas keep the order
// of the hits.
std::vector<std::pair<std::string, std::vector<Area>>> group_xobject_hits(std::span<const XObjectHit> hits) {
  std::map<std::string, std::vector<Area>> groups;
  for (const XObjectHit& hit : hits) groups[hit.name].push_back(hit.area);
  return {groups.begin(), groups.end()};
}

// Returns the content encoded anew and the number of draws taken out, which counts operations and
// not names: one name drawn three times gives 3. Content that does not parse is a decode error.
std::expected<std::pair<pdf::Bytes, std::uint64_t>, RedactError> remove_xobject_draws(
    std::span<const std::uint8_t> content, std::span<const std::string> names) {
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(RedactError::decode(operations.error().message()));
  const auto before = operations->size();
  std::erase_if(*operations, [&](const pdf::ContentOperation& operation) {
    if (operation.op != "Do" || operation.operands.empty()) return false;
    const pdf::Name* name = operation.operands[0].as_name();
    return name && std::find(names.begin(), names.end(), name->bytes) != names.end();
  });
  const std::uint64_t removed = before - operations->size();
  return std::pair{pdf::encode_content(*operations), removed};
}

namespace {

using Outcome = XObjectRedaction::Outcome;

// A property list named in the form's Properties, cleaned into a new object.
std::optional<pdf::ObjectRef> cleaned_properties(doc::DocModel& model, const pdf::Dictionary& resources,
                                                 const std::string& name) {
  const pdf::Dictionary* properties = resources.dict_at(model.document, "Properties");
  const pdf::Dictionary* list = properties ? properties->dict_at(model.document, name) : nullptr;
  if (!list) return std::nullopt;
  // Works on a copy, because other content may name the same list and must keep it as it stands.
  pdf::Dictionary copy = *list;
  detail::drop_alternate_text(copy);
  return doc::doc_add_object(model, pdf::Object(std::move(copy)));
}

// Redacts a form by building a filtered copy and leaves the stored form as it was. CannotRedact
// tells the caller that the draws have to go instead, Unchanged that the form can stay, and
// Replaced carries the reference of the copy. An error stops the whole redaction.
std::expected<XObjectRedaction, RedactError> redact_form(doc::DocModel& model, pdf::ObjectRef object,
                                                         std::span<const Area> areas, std::uint32_t depth,
                                                         const XObjectScope& scope) {
  const pdf::Object* stored = model.document.follow(object);
  const pdf::Stream* stream = stored ? stored->as_stream() : nullptr;
  if (!stream) return XObjectRedaction{Outcome::CannotRedact};
  pdf::Dictionary dict = stream->dict;
  // Stored bytes that the filters cannot undo are no content: the form cannot be filtered, so
  // its draws go instead.
  auto decoded = detail::decoded_stream(model, object);
  if (!decoded) return XObjectRedaction{Outcome::CannotRedact};

  const pdf::Dictionary* own = dict.dict_at(model.document, "Resources");
  // A form without Resources draws from those of the content that draws it.
  const pdf::Dictionary resources = own                         ? *own
                                    : scope.inherited_resources ? *scope.inherited_resources
                                                                : pdf::Dictionary{};
  const XObjectTable table = collect_page_xobjects(model, resources);
  const FontWidthsMap fonts = detail::redaction_font_widths(model.document, resources);
  std::optional<Area> clip;
  if (auto box = form_bbox_matrix(model, dict)) clip = box->first;
  const FilterResources lookups = detail::resource_lookups(model, resources, table, fonts, clip);

  // One pass over the form's content with every area.
  auto filtered = filter_content(*decoded, areas, lookups);
  if (!filtered) return std::unexpected(std::move(filtered.error()));
  std::uint64_t total = filtered->removed;
  std::vector<WholeRemoval> whole = filtered->removed_whole;
  // Its patterns and soft masks redacted inside, Type3 glyph procedures dropped.
  detail::ResourceTally tally;
  // Reads the filter's result, so it has to run before the content is moved out of it below. Its
  // tally adds to the same count and the same list of whole removals as the filter's own.
  auto repointed = detail::redact_resource_hits(model, resources, *filtered, depth + 1, scope, tally);
  if (!repointed) return std::unexpected(std::move(repointed.error()));
  total += tally.count;
  whole.insert(whole.end(), tally.removed_whole.begin(), tally.removed_whole.end());
  pdf::Bytes content = std::move(filtered->content);
  std::set<std::string> altered_lists;
  for (const AlteredSpan& span : filtered->altered_spans) {
    if (span.properties) altered_lists.insert(*span.properties);
    if (span.mcid && scope.aftermath) scope.aftermath->stream_marks.emplace_back(object, *span.mcid);
  }
  const auto hits = group_xobject_hits(filtered->xobject_hits);

  std::vector<std::pair<std::string, pdf::ObjectRef>> replaced;
  std::vector<std::string> dropped;
  // Nested forms without Resources inherit this form's effective set, which may itself have been
  // inherited, and they report to the same aftermath.
  const XObjectScope inner{&resources, scope.aftermath};
  for (const auto& [name, group] : hits) {
    // A name in xobject_copies is one the filter gave to a draw; it maps to the name the table
    // knows. The lookup uses the table's name, but replacing and dropping use the new one, since
    // that is what the filtered content draws.
    const auto copy_of = filtered->xobject_copies.find(name);
    const bool own_name = copy_of != filtered->xobject_copies.end();
    auto entry = table.find(own_name ? copy_of->second : name);
    // A partly covered draw of a name the form cannot resolve shows nothing that can be
    // redacted inside: it goes, as on the page.
    if (entry == table.end()) {
      dropped.push_back(name);
      continue;
    }
    // Each level adds one to the depth, so a form that draws itself, directly or through others,
    // ends at kMaxFormDepth with CannotRedact.
    auto nested = redact_xobject(model, entry->second.object, group, entry->second.kind, depth + 1, inner);
    if (!nested) return std::unexpected(std::move(nested.error()));
    // The renamed draw still draws the XObject as it was.
    if (own_name && nested->outcome == Outcome::Unchanged) replaced.emplace_back(name, entry->second.object);
    whole.insert(whole.end(), nested->removed_whole.begin(), nested->removed_whole.end());
    // The total is not raised here: remove_xobject_draws counts these draws below. If the filter
    // removed 2 items, a nested copy 3, and a dropped name was drawn twice, the total ends at 7.
    if (nested->outcome == Outcome::CannotRedact) {
      dropped.push_back(name);
      whole.push_back(entry->second.kind == XObjectKind::Image ? WholeRemoval::Image : WholeRemoval::Form);
    } else if (nested->outcome == Outcome::Replaced) {
      replaced.emplace_back(name, nested->object);
      total += nested->removed;
    }
  }
  if (!dropped.empty()) {
    auto without = remove_xobject_draws(content, dropped);
    if (!without) return std::unexpected(std::move(without.error()));
    content = std::move(without->first);
    total += without->second;
  }
  // A total of zero is not enough to keep the old form: a renamed draw or a repointed resource
  // needs its entry in new Resources even when nothing was counted. The whole removals are passed
  // on either way.
  if (total == 0 && replaced.empty() && repointed->empty()) return XObjectRedaction{Outcome::Unchanged, {}, 0, whole};

  // The copy draws from resources of its own: replaced entries point at their copies, and
  // nothing it no longer draws (or marks) stays referenced from it.
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(RedactError::decode(operations.error().message()));
  pdf::Dictionary new_resources = resources;
  pdf::Dictionary xobjects;
  if (const pdf::Dictionary* old = resources.dict_at(model.document, "XObject")) xobjects = *old;
  // The copies go in before the usage check, so that check sees the forms this content will really
  // draw, not the ones they replace.
  for (const auto& [name, ref] : replaced) xobjects.set(name, pdf::Object(ref));
  const detail::UsedNames drawn = detail::used_with_inheriting_forms(model, *operations, &xobjects, "XObject");
  // Iterates over a copy of the keys, since remove changes the dictionary's own.
  for (const std::string& key : std::vector<std::string>(xobjects.keys())) {
    if (!drawn.uses(key)) xobjects.remove(key);
  }
  // Patterns and shadings it no longer paints with leave with what they showed (the forms
  // inheriting these resources counted through the XObjects it keeps).
  for (const char* category : {"Pattern", "Shading"}) {
    const pdf::Dictionary* old = resources.dict_at(model.document, category);
    if (!old) continue;
    pdf::Dictionary kept = *old;
    const detail::UsedNames painted = detail::used_with_inheriting_forms(model, *operations, &xobjects, category);
    for (const std::string& key : std::vector<std::string>(kept.keys())) {
      if (!painted.uses(key)) kept.remove(key);
    }
    new_resources.set(category, pdf::Object(std::move(kept)));
  }
  // Moved only now, because the pattern and shading checks above still read it. Without an XObject
  // entry the table was empty, so nothing can have been replaced and there is nothing to store.
  if (resources.get("XObject")) new_resources.set("XObject", pdf::Object(std::move(xobjects)));
  // Comes after the pruned categories are stored, which would otherwise overwrite these entries.
  // Each turn starts from the category as new_resources holds it, so two entries in one category
  // both stay.
  for (const detail::Repointed& entry : *repointed) {
    pdf::Dictionary category;
    if (const pdf::Object* held = new_resources.get(entry.category)) {
      if (const pdf::Dictionary* old = model.document.resolve(*held).as_dict()) category = *old;
    }
    category.set(entry.name, pdf::Object(entry.object));
    new_resources.set(entry.category, pdf::Object(std::move(category)));
  }
  if (!altered_lists.empty()) {
    pdf::Dictionary properties;
    if (const pdf::Dictionary* old = resources.dict_at(model.document, "Properties")) properties = *old;
    for (const std::string& name : altered_lists) {
      // The cleaned list keeps its name, so the marks in the content need no rewriting.
      if (auto cleaned = cleaned_properties(model, resources, name)) properties.set(name, pdf::Object(*cleaned));
    }
    new_resources.set("Properties", pdf::Object(std::move(properties)));
  }
  if (scope.aftermath) {
    // Only places in the form's own Resources are noted; inherited ones belong to the content that
    // draws it.
    if (own) {
      for (const char* category : detail::kPrunedCategories) {
        if (auto place = detail::own_resource_place(model.document, object, category))
          scope.aftermath->vacated.emplace_back(*place, category);
      }
    }
  }

  // The new bytes are plain content, so the keys describing the old encoding and length would make
  // a reader misdecode them.
  dict.remove("Filter");
  dict.remove("DecodeParms");
  dict.remove("Length");
  detail::drop_old_pictures(dict);
  // A form that inherited its resources gets the pruned and repointed set as its own, as the
  // drawing content's set lacks these changes. The key is left out only if the form had none and
  // there is nothing to put in it.
  if (own || !new_resources.empty()) dict.set("Resources", pdf::Object(std::move(new_resources)));
  pdf::Stream copy{std::move(dict)};
  copy.set_bytes(std::move(content));
  copy.compress = true;
  const pdf::ObjectRef added = doc::doc_add_object(model, pdf::Object(std::move(copy)));
  return XObjectRedaction{Outcome::Replaced, added, total, std::move(whole)};
}

}  // namespace

// The depth limit applies to forms alone, as only they recurse, and a form exactly at
// kMaxFormDepth is still redacted.
std::expected<XObjectRedaction, RedactError> redact_xobject(doc::DocModel& model, pdf::ObjectRef object,
                                                            std::span<const Area> areas, XObjectKind kind,
                                                            std::uint32_t depth, const XObjectScope& scope) {
  switch (kind) {
    case XObjectKind::Image: return detail::redact_image_xobject(model, object, areas);
    case XObjectKind::Form:
      if (depth > kMaxFormDepth) return XObjectRedaction{Outcome::CannotRedact};
      return redact_form(model, object, areas, depth, scope);
    case XObjectKind::Other: break;
  }
  return XObjectRedaction{Outcome::CannotRedact};
}

}  // namespace vellum::redact
