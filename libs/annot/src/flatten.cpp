/*
 * Turns annotations and form fields into ordinary page content. For each page,
 * flatten_into_content sorts the annotations into a PagePlan without touching the model, and
 * flatten_page then carries the plan out with one overlay for the drawings and a removal for each
 * entry. Both steps add to the same FlattenSummary. The form dictionary goes last, after the
 * pages' widgets have been dealt with. An error ends the run at once, and pages already done stay
 * changed.
 */
#include "vellum/annot/flatten.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/forms/appearance.hpp"
#include "vellum/pdf/content.hpp"

namespace vellum::annot {

namespace {

using Matrix = std::array<float, 6>;
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Print flags that keep an annotation off the screen: Hidden (2) and NoView (32).
constexpr std::int64_t kNotShown = 0x22;
// Below this a box has no extent to scale by (2^-23).
constexpr float kFlat = 1.1920929e-7f;

FlattenError flatten_error_of(doc::DocError error) {
  FlattenError e;
  e.kind = FlattenError::Kind::Doc;
  e.doc = std::move(error);
  return e;
}

// The annotation is what gets removed from the page and the appearance is what gets drawn in its
// place. The bbox is in the form's own space, before its matrix.
struct FlattenItem {
  util::Rect rect;
  util::Rect bbox;
  doc::ObjectRef annotation;
  doc::ObjectRef appearance;
  Matrix matrix = kIdentity;
};

struct PagePlan {
  std::vector<FlattenItem> items;
  std::vector<doc::ObjectRef> widgets;  // removed without drawing
  std::vector<doc::ObjectRef> popups;
};

// A stored object's dictionary, a stream's included, without copying it out of the table.
const pdf::Dictionary* object_dict(const doc::DocModel& model, doc::ObjectRef ref, std::optional<pdf::Object>& keep) {
  // The returned pointer leads into keep, so the caller must hold keep for as long as it uses the
  // dictionary.
  auto object = doc::doc_object(model, ref);
  if (!object) return nullptr;
  keep = std::move(*object);
  return keep->dict_or_stream_dict();
}

std::optional<float> number_of(const doc::DocModel& model, const pdf::Object& value) {
  const pdf::Object resolved = doc::doc_resolve(model, value);
  if (const auto* i = resolved.as_integer()) return static_cast<float>(*i);
  if (const auto* r = resolved.as_real()) return *r;
  return std::nullopt;
}

// All or nothing: a missing matrix, a wrong length or one entry that is no number gives the
// identity, which is also what PDF takes when a form has no Matrix.
Matrix matrix_of(const doc::DocModel& model, const pdf::Object* value) {
  if (!value) return kIdentity;
  const pdf::Object resolved = doc::doc_resolve(model, *value);
  const pdf::Array* array = resolved.as_array();
  if (!array || array->size() != 6) return kIdentity;
  Matrix m{};
  for (std::size_t i = 0; i < 6; ++i) {
    auto n = number_of(model, (*array)[i]);
    if (!n) return kIdentity;
    m[i] = *n;
  }
  return m;
}

// The appearance an annotation shows now: N itself when it is a form XObject, else the state
// AS names in N's dictionary.
std::optional<doc::ObjectRef> current_appearance(const doc::DocModel& model, const pdf::Dictionary& annotation) {
  const pdf::Object* ap_entry = annotation.get("AP");
  if (!ap_entry) return std::nullopt;
  const pdf::Object ap = doc::doc_resolve(model, *ap_entry);
  const pdf::Dictionary* ap_dict = ap.as_dict();
  if (!ap_dict) return std::nullopt;
  const pdf::Object* normal = ap_dict->get("N");
  if (!normal) return std::nullopt;
  const pdf::Object* as = annotation.get("AS");
  const pdf::Name* state = as ? as->as_name() : nullptr;
  // A check box with AS Yes shows the entry Yes of N. The entry must be a reference, because a
  // form is a stream and streams are always indirect.
  auto state_entry = [&](const pdf::Dictionary& states) -> std::optional<doc::ObjectRef> {
    if (!state) return std::nullopt;
    const pdf::Object* entry = states.get(state->bytes);
    return entry ? entry->as_reference() : std::nullopt;
  };
  // A reference may lead to the form itself or to a dictionary of states, so the form is tried
  // first. A dictionary standing directly in N can only hold states.
  if (auto ref = normal->as_reference()) {
    if (is_form_xobject(model, *ref)) return *ref;
    auto states = doc::doc_dict(model, *ref);
    if (!states) return std::nullopt;
    return state_entry(*states);
  }
  if (const pdf::Dictionary* states = normal->as_dict()) return state_entry(*states);
  return std::nullopt;
}

std::optional<FlattenItem> drawable(const doc::DocModel& model, doc::ObjectRef ref, const pdf::Dictionary& annotation) {
  // Rect, appearance and BBox are all needed to place a drawing; one missing means it cannot be
  // drawn, and sort_annotation then decides what becomes of the annotation.
  auto rect = flatten_read_rect(model, annotation.get("Rect"));
  if (!rect) return std::nullopt;
  auto appearance = current_appearance(model, annotation);
  if (!appearance) return std::nullopt;
  std::optional<pdf::Object> keep;
  const pdf::Dictionary* form = object_dict(model, *appearance, keep);
  if (!form) return std::nullopt;
  auto bbox = flatten_read_rect(model, form->get("BBox"));
  if (!bbox) return std::nullopt;
  return FlattenItem{*rect, *bbox, ref, *appearance, matrix_of(model, form->get("Matrix"))};
}

bool not_shown(const pdf::Dictionary& annotation) {
  const pdf::Object* flags = annotation.get("F");
  const std::int64_t* value = flags ? flags->as_integer() : nullptr;
  // Flags of 4 (Print) pass, while 6 has the Hidden bit as well and does not. Missing flags count
  // as shown.
  return value && (*value & kNotShown) != 0;
}

// Where one annotation goes: drawn, removed, left and counted, or left alone.
void sort_annotation(const doc::DocModel& model, const FlattenOptions& options, doc::ObjectRef ref, PagePlan& plan,
                     FlattenSummary& summary) {
  auto dict = doc::doc_dict(model, ref);
  if (!dict) {
    ++summary.skipped;
    return;
  }
  const pdf::Object* subtype = dict->get("Subtype");
  const pdf::Name* name = subtype ? subtype->as_name() : nullptr;
  const bool widget = name && name->bytes == "Widget";
  // Widgets are left uncounted when form fields were not asked for.
  if (widget && !options.form_fields) return;
  if (name && name->bytes == "Popup") {
    if (options.annotations) {
      plan.popups.push_back(ref);
      ++summary.popups_removed;
    }
    return;
  }
  if (name && name->bytes == "Link") {
    ++summary.skipped;
    return;
  }
  if (!widget && !options.annotations) return;
  // A widget that is hidden or has nothing to draw is still removed, as its form goes away; any
  // other annotation in that state stays on the page and is counted as skipped.
  std::optional<FlattenItem> item = not_shown(*dict) ? std::nullopt : drawable(model, ref, *dict);
  if (item) {
    plan.items.push_back(*item);
  } else if (widget) {
    plan.widgets.push_back(ref);
  } else {
    ++summary.skipped;
  }
}

std::expected<void, FlattenError> flatten_page(doc::DocModel& model, std::uint32_t page, const PagePlan& plan,
                                               FlattenSummary& summary) {
  // Every drawing of the page in one block: wrapping the old content once per annotation would
  // nest it as deep as the page has annotations, past what viewers take.
  std::vector<pdf::ContentOperation> ops;
  for (const FlattenItem& item : plan.items) {
    // The name that comes back is the one to draw with; "VCXFlat" is only what was asked for.
    auto name = doc::doc_add_page_resource(model, page, "XObject", "VCXFlat", item.appearance);
    if (!name) return std::unexpected(flatten_error_of(std::move(name.error())));
    const auto [sx, b, c, sy, tx, ty] = flatten_placement(item.rect, item.bbox, item.matrix);
    // q and Q keep this drawing's matrix from carrying over to the next one.
    ops.push_back(pdf::op("q"));
    ops.push_back(pdf::op(
        "cm", {pdf::Object(sx), pdf::Object(b), pdf::Object(c), pdf::Object(sy), pdf::Object(tx), pdf::Object(ty)}));
    ops.push_back(pdf::op("Do", {pdf::Object::name(*name)}));
    ops.push_back(pdf::op("Q"));
    if (auto removed = doc::doc_remove_page_annotation(model, page, item.annotation); !removed) {
      return std::unexpected(flatten_error_of(std::move(removed.error())));
    }
    ++summary.flattened;
  }
  if (!ops.empty()) {
    if (auto drawn = doc::doc_overlay_page_content(model, page, pdf::encode_content(ops)); !drawn) {
      return std::unexpected(flatten_error_of(std::move(drawn.error())));
    }
  }
  for (doc::ObjectRef widget : plan.widgets) {
    if (auto removed = doc::doc_remove_page_annotation(model, page, widget); !removed) {
      return std::unexpected(flatten_error_of(std::move(removed.error())));
    }
  }
  // Widgets removed without a drawing count as flattened too.
  summary.flattened += plan.widgets.size();
  // A popup only shows another annotation's text, so failing to remove one does not stop the page.
  for (doc::ObjectRef popup : plan.popups) (void)doc::doc_remove_page_annotation(model, page, popup);
  return {};
}

}  // namespace

std::string FlattenError::message() const {
  if (kind == Kind::Encode) return "failed to encode the flattened content: " + text;
  return doc.message();
}

bool is_form_xobject(const doc::DocModel& model, doc::ObjectRef ref) {
  std::optional<pdf::Object> keep;
  const pdf::Dictionary* dict = object_dict(model, ref, keep);
  const pdf::Object* subtype = dict ? dict->get("Subtype") : nullptr;
  return subtype && subtype->is_name("Form");
}

std::optional<util::Rect> flatten_read_rect(const doc::DocModel& model, const pdf::Object* value) {
  if (!value) return std::nullopt;
  const pdf::Object resolved = doc::doc_resolve(model, *value);
  const pdf::Array* array = resolved.as_array();
  if (!array || array->size() != 4) return std::nullopt;
  std::array<float, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = number_of(model, (*array)[i]);
    if (!v) return std::nullopt;
    n[i] = *v;
  }
  // The corners may come in any order: [110 40 10 20] is read as 10, 20, 110, 40.
  return util::Rect{std::fmin(n[0], n[2]), std::fmin(n[1], n[3]), std::fmax(n[0], n[2]), std::fmax(n[1], n[3])};
}

// Gives the matrix that moves the form's box, once its own matrix has turned it, onto the rect.
// The form's matrix is not included in the result, because Do applies it by itself.
std::array<float, 6> flatten_placement(const util::Rect& rect, const util::Rect& bbox, const std::array<float, 6>& m) {
  const std::array<std::array<float, 2>, 4> corners = {
      {{bbox.x0, bbox.y0}, {bbox.x1, bbox.y0}, {bbox.x1, bbox.y1}, {bbox.x0, bbox.y1}}};
  // fmin and fmax return the other argument when one is NaN, so the first corner sets all four
  // bounds.
  float min_x = NAN, min_y = NAN, max_x = NAN, max_y = NAN;
  // All four corners are needed because a matrix may rotate. With 0 1 -1 0 0 0 a box of 100 by 20
  // at the origin spans x -20 to 0 and y 0 to 100; for the rect 50, 50, 70, 150 both scales are 1
  // and the shift is 70, 50.
  for (const auto& [x, y] : corners) {
    const float tx = m[0] * x + m[2] * y + m[4];
    const float ty = m[1] * x + m[3] * y + m[5];
    min_x = std::fmin(min_x, tx);
    max_x = std::fmax(max_x, tx);
    min_y = std::fmin(min_y, ty);
    max_y = std::fmax(max_y, ty);
  }
  const float tw = max_x - min_x;
  const float th = max_y - min_y;
  // A box without extent keeps scale 1, since dividing by its size would give infinity or NaN.
  const float sx = std::fabs(tw) < kFlat ? 1.0f : (rect.x1 - rect.x0) / tw;
  const float sy = std::fabs(th) < kFlat ? 1.0f : (rect.y1 - rect.y0) / th;
  return {sx, 0, 0, sy, rect.x0 - min_x * sx, rect.y0 - min_y * sy};
}

std::expected<FlattenSummary, FlattenError> flatten_into_content(doc::DocModel& model, const FlattenOptions& options) {
  FlattenSummary summary;
  // With neither option set the model is not touched, not even to move annotations out of Annots.
  if (!options.annotations && !options.form_fields) return summary;
  // The widgets' appearances must show their values before they become page content for good.
  if (options.form_fields) (void)forms::regenerate_needed_appearances(model.document);
  auto pages = doc::doc_page_count(model);
  if (!pages) return std::unexpected(flatten_error_of(std::move(pages.error())));
  for (std::uint32_t page = 0; page < *pages; ++page) {
    // An annotation held in Annots as a dictionary rather than a reference is as much on the
    // page as the others; as an object of its own it is flattened, or counted, like them.
    if (auto hoisted = doc::doc_hoist_page_annotations(model, page); !hoisted)
      return std::unexpected(flatten_error_of(std::move(hoisted.error())));
    auto refs = doc::doc_page_annotations(model, page);
    if (!refs) return std::unexpected(flatten_error_of(std::move(refs.error())));
    if (refs->empty()) continue;
    PagePlan plan;
    // The whole page is sorted before flatten_page removes anything from it.
    for (doc::ObjectRef ref : *refs) sort_annotation(model, options, ref, plan, summary);
    if (auto done = flatten_page(model, page, plan, summary); !done) return std::unexpected(std::move(done.error()));
  }
  // Done only after every page has succeeded, so a run that fails midway keeps the form for the
  // fields still on its pages.
  if (options.form_fields) doc::doc_remove_acroform(model);
  return summary;
}

}  // namespace vellum::annot
