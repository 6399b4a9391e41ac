// What the filter looks up in a resource dictionary besides XObjects and fonts (patterns, soft
// masks, colour spaces), and what it leaves for the caller in them: tiling pattern cells and
// soft-mask groups the areas reach into are redacted inside as new objects, and Type3 glyph
// procedures nothing shows any more leave a copy of their font.
#include <algorithm>
#include <set>

#include "internal.hpp"
#include "vellum/images/samples.hpp"
#include "vellum/pdf/content.hpp"

namespace vellum::redact::detail {

namespace {

using Outcome = XObjectRedaction::Outcome;

const pdf::Dictionary* category_dict(const pdf::Document& doc, const pdf::Dictionary& resources,
                                     std::string_view category) {
  return resources.dict_at(doc, category);
}

std::optional<Area> read_box(const doc::DocModel& model, const pdf::Dictionary& dict) {
  auto box = form_bbox_matrix(model, dict);
  if (!box) return std::nullopt;
  return box->first;
}

// A missing value counts as 0, which the pattern lookup below takes as "no step".
double number_of(const pdf::Document& doc, const pdf::Object* value) {
  return value ? operand_number(doc.resolve(*value)) : 0;
}

// The group of an ExtGState's soft mask: the ExtGState, its SMask dictionary and the group.
struct SoftMaskGroup {
  // Both pointers lead into the document and own nothing, so a caller that goes on to change the
  // document must copy what it needs first.
  const pdf::Dictionary* state = nullptr;
  const pdf::Dictionary* mask = nullptr;
  pdf::ObjectRef group;
};

// Gives nothing when a link of the chain from name to ExtGState to SMask to G is absent. An SMask
// that is the name None is not a dictionary and so has no group either.
std::optional<SoftMaskGroup> soft_mask_group(const pdf::Document& doc, const pdf::Dictionary& resources,
                                             std::string_view name) {
  const pdf::Dictionary* states = category_dict(doc, resources, "ExtGState");
  const pdf::Dictionary* state = states ? states->dict_at(doc, name) : nullptr;
  const pdf::Dictionary* mask = state ? state->dict_at(doc, "SMask") : nullptr;
  if (!mask) return std::nullopt;
  auto group = mask->ref_at("G");
  if (!group) return std::nullopt;
  return SoftMaskGroup{state, mask, *group};
}

}  // namespace

// The lookups run later, while content is being filtered. They capture the model, the resources
// and the XObject table by reference and keep a pointer to the fonts, so all four must outlive the
// returned value.
FilterResources resource_lookups(const doc::DocModel& model, const pdf::Dictionary& resources,
                                 const XObjectTable& xobjects, const FontWidthsMap& fonts, std::optional<Area> clip) {
  FilterResources out;
  out.xobjects = [&xobjects](std::string_view name) { return lookup_xobject_info(xobjects, name); };
  out.fonts = &fonts;
  out.clip = clip;
  const pdf::Document& doc = model.document;
  // There are three kinds of answer: nullopt when the name leads to no dictionary, an info with at
  // most the matrix for a pattern that is not a readable tiling cell, and a full info with box and
  // steps for one that is.
  out.patterns = [&model, &resources](std::string_view name) -> std::optional<PatternInfo> {
    const pdf::Document& d = model.document;
    const pdf::Dictionary* patterns = category_dict(d, resources, "Pattern");
    const pdf::Object* entry = patterns ? patterns->get(name) : nullptr;
    const pdf::Object* target = entry ? &d.resolve(*entry) : nullptr;
    const pdf::Dictionary* dict = target ? target->dict_or_stream_dict() : nullptr;
    if (!dict) return std::nullopt;
    PatternInfo info;
    // The matrix is read before the type is checked, so shading patterns carry it as well. An
    // array that does not have six entries leaves the default in place.
    if (const pdf::Array* m = dict->array_at(d, "Matrix"); m && m->size() == 6)
      info.matrix = redact_read_matrix(model, *m);
    auto type = dict->integer_at(d, "PatternType");
    // PatternType 1 is a tiling pattern, and its cell is the content of a stream. Without a stream
    // there is no cell to look into.
    if (!type || *type != 1 || !target->as_stream()) return info;
    auto box = read_box(model, *dict);
    if (!box) return info;
    info.bbox = *box;
    info.x_step = number_of(d, dict->get("XStep"));
    info.y_step = number_of(d, dict->get("YStep"));
    // Cells cannot repeat at a distance of zero, so a zero or missing step turns tiling off.
    // Negative steps are valid and pass.
    info.tiling = info.x_step != 0 && info.y_step != 0;
    return info;
  };
  out.soft_masks = [&model, &resources](std::string_view name) -> std::optional<SoftMaskInfo> {
    auto found = soft_mask_group(model.document, resources, name);
    if (!found) return std::nullopt;
    const pdf::Object* group = model.document.follow(found->group);
    const pdf::Dictionary* dict = group ? group->dict_or_stream_dict() : nullptr;
    if (!dict) return std::nullopt;
    auto box = form_bbox_matrix(model, *dict);
    // A group whose box cannot be read is taken to reach as far as kUnboundedGroup in each
    // direction. That way the areas can still touch it, where skipping it would leave its content
    // unexamined.
    if (!box) return SoftMaskInfo{{-kUnboundedGroup, -kUnboundedGroup, kUnboundedGroup, kUnboundedGroup}, kIdentity};
    return SoftMaskInfo{box->first, box->second};
  };
  // Gives the number of components a colour in the named space has, or nullopt when the name is
  // not in the ColorSpace dictionary.
  out.color_spaces = [&model, &resources](std::string_view name) -> std::optional<std::uint32_t> {
    const pdf::Dictionary* spaces = category_dict(model.document, resources, "ColorSpace");
    const pdf::Object* entry = spaces ? spaces->get(name) : nullptr;
    if (!entry) return std::nullopt;
    const pdf::Object& space = model.document.resolve(*entry);
    if (const pdf::Array* array = space.as_array(); array && !array->empty()) {
      const pdf::Object& family = model.document.resolve((*array)[0]);
      // A colour in an Indexed space is a single index into its table, whatever the base space:
      // one based on DeviceRGB gives 1 here, not 3. "I" is the short name used in inline images.
      if (family.is_name("Indexed") || family.is_name("I")) return 1;
    }
    return images::color_space_components(space,
                                          [&](const pdf::Object& value) { return doc::doc_resolve(model, value); });
  };
  (void)doc;
  return out;
}

namespace {

// The glyph names of a Type3 font's codes, from its Encoding's Differences.
std::array<std::string, 256> type3_glyph_names(const pdf::Document& doc, const pdf::Dictionary& font) {
  // In Differences a number sets the current code and each name after it takes the next one: [65
  // /A /B 97 /a] gives 65 A, 66 B and 97 a. Codes without a name stay empty strings, which
  // type3_without skips.
  std::array<std::string, 256> names;
  const pdf::Dictionary* encoding = font.dict_at(doc, "Encoding");
  const pdf::Array* differences = encoding ? encoding->array_at(doc, "Differences") : nullptr;
  if (!differences) return names;
  // Starting at -1 makes names before the first number count for nothing. They must not advance
  // the code either, or the second such name would land on code 0.
  std::int64_t code = -1;
  for (const pdf::Object& element : *differences) {
    const pdf::Object& value = doc.resolve(element);
    if (auto n = value.as_integer()) {
      code = *n;
    } else if (const pdf::Name* name = value.as_name()) {
      // Codes past 255 are counted but not stored, as a byte of shown text cannot select them and
      // the array ends there.
      if (code >= 0 && code < 256) names[static_cast<std::size_t>(code)] = name->bytes;
      if (code >= 0) ++code;
    }
  }
  return names;
}

// A copy of a Type3 font whose procedures for the codes that only removed glyphs used draw
// nothing; nothing when no procedure is left without a glyph that shows it.
std::optional<pdf::ObjectRef> type3_without(doc::DocModel& model, const pdf::Object& entry,
                                            const std::vector<std::uint8_t>& removed,
                                            const std::vector<std::uint8_t>& shown) {
  const pdf::Document& doc = model.document;
  const pdf::Dictionary* font = doc.resolve(entry).as_dict();
  if (!font) return std::nullopt;
  const pdf::Dictionary* procs = font->dict_at(doc, "CharProcs");
  if (!procs) return std::nullopt;
  const std::array<std::string, 256> names = type3_glyph_names(doc, *font);
  std::set<std::string> still;
  // Codes are compared by glyph name because several can share one procedure. If 65 and 66 both
  // map to A, with 65 removed and 66 still shown, A must stay.
  for (std::uint8_t code : shown) still.insert(names[code]);
  std::set<std::string> gone;
  for (std::uint8_t code : removed) {
    const std::string& name = names[code];
    if (!name.empty() && !still.contains(name) && procs->get(name)) gone.insert(name);
  }
  if (gone.empty()) return std::nullopt;
  // The procedures and the font are copied, not edited, since other pages may show glyphs of the
  // original font.
  pdf::Dictionary new_procs = *procs;
  pdf::Stream empty{pdf::Dictionary{}};
  // A glyph procedure has to begin with d0 or d1, so an empty stream would not do. This one states
  // a width of zero and paints nothing.
  const std::string nothing = "0 0 d0";
  empty.set_bytes(pdf::Bytes(nothing.begin(), nothing.end()));
  // One blank stream serves all names that go.
  const pdf::ObjectRef blank = doc::doc_add_object(model, pdf::Object(std::move(empty)));
  for (const std::string& name : gone) new_procs.set(name, pdf::Object(blank));
  // The font is resolved again because adding the blank stream has changed the document; the
  // pointer taken above is not used past that point.
  pdf::Dictionary copy = *model.document.resolve(entry).as_dict();
  copy.set("CharProcs", pdf::Object(std::move(new_procs)));
  return doc::doc_add_object(model, pdf::Object(std::move(copy)));
}

// Whether content draws forms that take their resources from it (their fonts then are its).
bool draws_inheriting_forms(const doc::DocModel& model, std::span<const std::uint8_t> content,
                            const pdf::Dictionary& resources) {
  // Content that cannot be parsed might draw such a form, so the answer is true and the caller
  // leaves the glyph procedures alone.
  auto operations = pdf::parse_content(content);
  if (!operations) return true;
  const pdf::Dictionary* xobjects = resources.dict_at(model.document, "XObject");
  if (!xobjects) return false;
  for (const std::string& name : names_used(*operations, "XObject")) {
    const pdf::Object* target = xobjects->get(name) ? &model.document.resolve(*xobjects->get(name)) : nullptr;
    const pdf::Stream* stream = target ? target->as_stream() : nullptr;
    // Only the forms this content draws itself need checking. One with its own Resources brings
    // its own fonts, and whatever it draws inherits from it, not from here.
    if (stream && stream->dict.get("Subtype") && stream->dict.get("Subtype")->is_name("Form") &&
        !stream->dict.get("Resources"))
      return true;
  }
  return false;
}

}  // namespace

// The resources are not changed here. Each replacement is added as a new object and reported as
// category, name and object, so that the caller can point its own dictionary at it. Names without
// a report keep their old target. An error from redact_xobject ends the call at once, with objects
// already added still in the model.
std::expected<std::vector<Repointed>, RedactError> redact_resource_hits(doc::DocModel& model,
                                                                        const pdf::Dictionary& resources,
                                                                        const ContentFilterResult& filtered,
                                                                        std::uint32_t depth, const XObjectScope& scope,
                                                                        ResourceTally& tally) {
  std::vector<Repointed> out;
  // Pattern cells are redacted without a dictionary to fall back on, while soft-mask groups are
  // given these resources for names they do not define themselves.
  const XObjectScope own{nullptr, scope.aftermath};
  const XObjectScope inheriting{&resources, scope.aftermath};

  // Tiling pattern cells: their content filtered with the areas folded into them.
  std::map<std::string, std::vector<Area>> patterns;
  // Hits are grouped by name so that a pattern painted several times is redacted once with all its
  // areas. Handled one by one, two hits on P1 would give two replacements, each lacking the
  // other's removals.
  for (const ResourceHit& hit : filtered.pattern_hits) patterns[hit.name].push_back(hit.area);
  for (const auto& [name, areas] : patterns) {
    const pdf::Dictionary* dict = category_dict(model.document, resources, "Pattern");
    auto ref = dict ? dict->ref_at(name) : std::nullopt;
    if (!ref) continue;
    auto redacted = redact_xobject(model, *ref, areas, XObjectKind::Form, depth, own);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    // What was removed whole inside the cell is passed on for each outcome, so this comes before
    // the outcome is looked at.
    tally.removed_whole.insert(tally.removed_whole.end(), redacted->removed_whole.begin(),
                               redacted->removed_whole.end());
    if (redacted->outcome == Outcome::Replaced) {
      out.push_back({"Pattern", name, redacted->object});
      tally.count += redacted->removed;
    } else if (redacted->outcome == Outcome::CannotRedact) {
      tally.removed_whole.push_back(WholeRemoval::Form);
    }
  }

  // Soft-mask groups: the group redacted, the SMask and the ExtGState copied to draw it.
  std::map<std::string, std::vector<Area>> masks;
  for (const ResourceHit& hit : filtered.soft_mask_hits) masks[hit.name].push_back(hit.area);
  for (const auto& [name, areas] : masks) {
    auto group = soft_mask_group(model.document, resources, name);
    if (!group) continue;
    // Both dictionaries are copied by value before redact_xobject runs, because it may change the
    // document that the pointers lead into. The copies also leave the original ExtGState as it was
    // for others that use it.
    pdf::Dictionary state = *group->state;
    pdf::Dictionary mask = *group->mask;
    auto redacted = redact_xobject(model, group->group, areas, XObjectKind::Form, depth, inheriting);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    tally.removed_whole.insert(tally.removed_whole.end(), redacted->removed_whole.begin(),
                               redacted->removed_whole.end());
    // The two copies are simply dropped here, and the name keeps its ExtGState.
    if (redacted->outcome == Outcome::Unchanged) continue;
    if (redacted->outcome == Outcome::Replaced) {
      // The new group is reached through a chain of copies: G in the copied SMask, that SMask in
      // the copied ExtGState, and the ExtGState added below as the object the name is to point at.
      mask.set("G", pdf::Object(redacted->object));
      state.set("SMask", pdf::Object(std::move(mask)));
      tally.count += redacted->removed;
    } else {
      // Nothing of a group that cannot be redacted may stay: the mask goes, what it masked
      // shows unmasked.
      state.set("SMask", pdf::Object::name("None"));
      tally.removed_whole.push_back(WholeRemoval::SoftMask);
    }
    out.push_back({"ExtGState", name, doc::doc_add_object(model, pdf::Object(std::move(state)))});
  }

  // Type3 glyph procedures that only removed glyphs used. Forms drawing from these resources
  // may show them: then they stay.
  if (!filtered.type3_removed.empty() && !draws_inheriting_forms(model, filtered.content, resources)) {
    const pdf::Dictionary* fonts = category_dict(model.document, resources, "Font");
    static const std::vector<std::uint8_t> kNone;
    for (const auto& [name, removed] : filtered.type3_removed) {
      const pdf::Object* entry = fonts ? fonts->get(name) : nullptr;
      if (!entry) continue;
      auto shown = filtered.type3_shown.find(name);
      // A font without an entry in type3_shown has no glyph left on show, so each of its removed
      // codes may lose its procedure.
      auto copy = type3_without(model, *entry, removed, shown == filtered.type3_shown.end() ? kNone : shown->second);
      if (copy) out.push_back({"Font", name, *copy});
    }
  }
  return out;
}

}  // namespace vellum::redact::detail
