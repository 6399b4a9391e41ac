// Annotations over a redaction area. Their appearances paint above the cover box, so what an
// area covers of them must go too: one that the area covers whole, or that shows what it holds
// without drawing it (a note's icon, a link), leaves the page with what hangs on it; one that
// draws what it holds (a FreeText note, a field, a shape) and that the area covers in part keeps
// its appearance with the covered part cut out, as a form XObject is redacted inside. Its text
// entries then go, since nothing here can tell which of their words lay under the area; the
// caller who knows those words gives the entries back without them (restore_annotation_text).
#include "vellum/redact/annotations.hpp"

#include <algorithm>
#include <unordered_set>

#include "internal.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/doc/struct_tree.hpp"
#include "vellum/metadata/xmp.hpp"
#include "vellum/pdf/text_string.hpp"

namespace vellum::redact {

std::optional<Area> annotation_area(const doc::DocModel& model, const pdf::Dictionary& annotation) {
  const pdf::Object* rect = annotation.get("Rect");
  if (!rect) return std::nullopt;
  auto read = doc::read_rect(model, *rect);
  if (!read) return std::nullopt;
  const util::Rect r = read->normalised();
  return Area{r.x0, r.y0, r.x1, r.y1};
}

namespace detail {

namespace {

using pdf::ObjectRef;

const pdf::Dictionary* dict_of(const pdf::Document& doc, ObjectRef ref) {
  const pdf::Object* object = doc.follow(ref);
  return object ? object->as_dict() : nullptr;
}

bool is_subtype(const pdf::Dictionary& dict, std::string_view subtype) {
  const pdf::Object* value = dict.get("Subtype");
  return value && value->is_name(subtype);
}

bool rect_within_area(const Area& r, const Area& area) {
  return area.x0 <= r.x0 && r.x1 <= area.x1 && area.y0 <= r.y0 && r.y1 <= area.y1;
}

// The areas that overlap the annotation's Rect (strictly), in their order.
std::vector<Area> areas_over(const doc::DocModel& model, const pdf::Dictionary& annotation,
                             std::span<const Area> areas) {
  std::vector<Area> over;
  const auto r = annotation_area(model, annotation);
  if (!r) return over;
  for (const Area& area : areas)
    if (areas_overlap(*r, area)) over.push_back(area);
  return over;
}

// Annotations whose appearance draws what they hold, so that what the area leaves of it still
// shows it: these are redacted inside their appearances when covered in part.
bool draws_what_it_holds(const pdf::Dictionary& annotation) {
  static constexpr std::string_view kEntered[] = {"FreeText", "Widget",    "Square", "Circle",    "Line",
                                                  "Polygon",  "PolyLine",  "Ink",    "Highlight", "Underline",
                                                  "Squiggly", "StrikeOut", "Stamp",  "Caret",     "Watermark"};
  return std::any_of(std::begin(kEntered), std::end(kEntered),
                     [&](std::string_view subtype) { return is_subtype(annotation, subtype); });
}

// One appearance stream of an annotation: where it sits in AP (N, R or D, and the state name of
// a state dictionary) and its object.
struct AppearanceStream {
  std::string key;
  std::optional<std::string> state;
  ObjectRef object;
};

// Every appearance stream, or nothing when one of them is no stream reached by a reference
// (nothing then could stand in its place).
std::optional<std::vector<AppearanceStream>> appearance_streams(const pdf::Document& doc,
                                                                const pdf::Dictionary& appearances) {
  std::vector<AppearanceStream> out;
  for (const char* key : {"N", "R", "D"}) {
    const pdf::Object* value = appearances.get(key);
    if (!value) continue;
    if (auto ref = value->as_reference()) {
      const pdf::Object* target = doc.follow(*ref);
      if (target && target->as_stream()) {
        out.push_back({key, std::nullopt, *ref});
        continue;
      }
    }
    const pdf::Object* followed = doc.follow(*value);
    const pdf::Dictionary* states = followed ? followed->as_dict() : nullptr;
    if (!states) return std::nullopt;
    for (std::size_t i = 0; i < states->size(); ++i) {
      auto ref = states->value_at(i).as_reference();
      const pdf::Object* target = ref ? doc.follow(*ref) : nullptr;
      if (!target || !target->as_stream()) return std::nullopt;
      out.push_back({key, states->keys()[i], *ref});
    }
  }
  return out;
}

// Where an appearance draws its form space on the page: Matrix, then the map of the box it
// gives the BBox onto Rect. Nothing when that box is flat (such an appearance draws nothing).
std::optional<Matrix> appearance_matrix(const doc::DocModel& model, const pdf::Dictionary& form, const Area& rect,
                                        bool& no_bbox) {
  const auto bbox = form_bbox_matrix(model, form);
  no_bbox = !bbox;
  if (!bbox) return std::nullopt;
  const auto& [box, matrix] = *bbox;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool first = true;
  for (const auto& [x, y] : {std::pair{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}}) {
    const double px = matrix[0] * x + matrix[2] * y + matrix[4], py = matrix[1] * x + matrix[3] * y + matrix[5];
    x0 = first ? px : std::min(x0, px);
    x1 = first ? px : std::max(x1, px);
    y0 = first ? py : std::min(y0, py);
    y1 = first ? py : std::max(y1, py);
    first = false;
  }
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return std::nullopt;
  const double sx = (rect.x1 - rect.x0) / (x1 - x0), sy = (rect.y1 - rect.y0) / (y1 - y0);
  const Matrix onto_rect{sx, 0, 0, sy, rect.x0 - sx * x0, rect.y0 - sy * y0};
  return concat_matrix(matrix, onto_rect);
}

enum class Entered { Unchanged, Redacted, CannotRedact };

// The annotation's appearances redacted inside under the areas (page space): each covered
// stream replaced by its redacted copy in an AP of the annotation's own.
std::expected<Entered, RedactError> redact_appearances(doc::DocModel& model, ObjectRef annotation,
                                                       std::span<const Area> areas) {
  const pdf::Dictionary* dict = dict_of(model.document, annotation);
  if (!dict) return Entered::CannotRedact;
  const auto rect = annotation_area(model, *dict);
  const pdf::Dictionary* appearances = dict->dict_at(model.document, "AP");
  if (!rect || !appearances || !appearances->get("N")) return Entered::CannotRedact;
  pdf::Dictionary new_appearances = *appearances;
  const auto streams = appearance_streams(model.document, *appearances);
  if (!streams) return Entered::CannotRedact;
  bool changed = false;
  for (const AppearanceStream& stream : *streams) {
    const pdf::Object* object = model.document.follow(stream.object);
    const pdf::Dictionary* form = object ? object->dict_or_stream_dict() : nullptr;
    if (!form) return Entered::CannotRedact;
    bool no_bbox = false;
    const auto matrix = appearance_matrix(model, *form, *rect, no_bbox);
    if (no_bbox) return Entered::CannotRedact;
    if (!matrix) continue;
    std::vector<Area> inside;
    for (const Area& area : areas) {
      auto mapped = area_in_xobject_space(area, *matrix);
      if (!mapped) return Entered::CannotRedact;
      inside.push_back(*mapped);
    }
    auto redacted = redact_xobject(model, stream.object, inside, XObjectKind::Form, 0);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    if (redacted->outcome == XObjectRedaction::Outcome::CannotRedact) return Entered::CannotRedact;
    if (redacted->outcome == XObjectRedaction::Outcome::Unchanged) continue;
    changed = true;
    if (!stream.state) {
      new_appearances.set(stream.key, pdf::Object(redacted->object));
      continue;
    }
    const pdf::Object* states_value = new_appearances.get(stream.key);
    const pdf::Object* states_object = states_value ? model.document.follow(*states_value) : nullptr;
    pdf::Dictionary states = states_object && states_object->as_dict() ? *states_object->as_dict() : pdf::Dictionary{};
    states.set(*stream.state, pdf::Object(redacted->object));
    new_appearances.set(stream.key, pdf::Object(std::move(states)));
  }
  if (!changed) return Entered::Unchanged;
  auto mutable_dict = doc::doc_dict_mut(model, annotation);
  if (!mutable_dict) return std::unexpected(RedactError::from_doc(mutable_dict.error()));
  (*mutable_dict)->set("AP", pdf::Object(std::move(new_appearances)));
  return Entered::Redacted;
}

// The text entries of an annotation (and of a caption) that may hold what its appearance drew.
constexpr const char* kAnnotationTextKeys[] = {"Contents", "RC"};
constexpr const char* kCaptionKeys[] = {"CA", "RC", "AC"};
constexpr const char* kFieldValueKeys[] = {"V", "DV"};

// The node of a widget's field chain that holds its value (the widget itself when it is the
// field), at most kMaxFieldLevels up.
std::optional<ObjectRef> value_holder(const pdf::Document& doc, ObjectRef widget) {
  ObjectRef node = widget;
  for (int level = 0; level < doc::kMaxFieldLevels; ++level) {
    const pdf::Dictionary* dict = dict_of(doc, node);
    if (!dict) return std::nullopt;
    if (dict->get("V") || dict->get("DV")) return node;
    const auto parent = dict->ref_at("Parent");
    if (!parent) return std::nullopt;
    node = *parent;
  }
  return std::nullopt;
}

// The entries of the keys that hold text (a string, a list of them, rich text in a stream) go;
// a name (a check box's state) is no text and stays.
void drop_text_entries(const pdf::Document& doc, pdf::Dictionary& dict, std::span<const char* const> keys) {
  for (const char* key : keys) {
    const pdf::Object* value = dict.get(key);
    const pdf::Object* followed = value ? doc.follow(*value) : nullptr;
    if (followed && (followed->as_string() || followed->as_array() || followed->as_stream())) dict.remove(key);
  }
}

// A kept annotation whose appearance lost something loses the text it holds beside it.
void drop_held_text(doc::DocModel& model, ObjectRef annotation) {
  const pdf::Dictionary* held = dict_of(model.document, annotation);
  const auto holder = held && is_subtype(*held, "Widget") ? value_holder(model.document, annotation) : std::nullopt;
  if (auto dict = doc::doc_dict_mut(model, annotation)) {
    drop_text_entries(model.document, **dict, kAnnotationTextKeys);
    if (pdf::Dictionary* caption = (*dict)->dict_at_mut(model.document, "MK"))
      drop_text_entries(model.document, *caption, kCaptionKeys);
  }
  if (!holder) return;
  if (auto dict = doc::doc_dict_mut(model, *holder)) drop_text_entries(model.document, **dict, kFieldValueKeys);
}

// The annotations of every page, by page index.
std::vector<std::vector<ObjectRef>> all_annotations(const doc::DocModel& model, const doc::PageLookup& pages) {
  std::vector<std::vector<ObjectRef>> out(pages.count());
  for (std::uint32_t i = 0; i < pages.count(); ++i) {
    if (auto annots = doc::doc_page_annotations(model, pages, i)) out[i] = std::move(*annots);
  }
  return out;
}

// Leaf nodes of the field tree (fields and widgets without Kids) that stay.
std::unordered_set<ObjectRef> remaining_widgets(const pdf::Document& doc, const std::unordered_set<ObjectRef>& gone) {
  std::unordered_set<ObjectRef> widgets;
  for (ObjectRef node : doc::FieldTree(doc).nodes()) {
    const pdf::Dictionary* dict = dict_of(doc, node);
    if (dict && !dict->get("Kids") && !gone.contains(node)) widgets.insert(node);
  }
  return widgets;
}

}  // namespace

std::expected<void, RedactError> remove_annotations_over(doc::DocModel& model, const doc::PageLookup& pages,
                                                         std::span<const AnnotationAreas> over) {
  const pdf::Document& doc = model.document;
  std::unordered_set<ObjectRef> gone;
  for (const AnnotationAreas& page : over) {
    auto annots = doc::doc_page_annotations(model, pages, page.page_index);
    if (!annots) return std::unexpected(RedactError::from_doc(annots.error()));
    for (ObjectRef ref : *annots) {
      const pdf::Dictionary* dict = dict_of(doc, ref);
      if (!dict) continue;
      const std::vector<Area> covering = areas_over(model, *dict, page.areas);
      if (covering.empty()) continue;
      const auto rect = annotation_area(model, *dict);
      const bool whole =
          std::any_of(covering.begin(), covering.end(), [&](const Area& a) { return rect_within_area(*rect, a); });
      if (whole || !draws_what_it_holds(*dict)) {
        gone.insert(ref);
        continue;
      }
      auto entered = redact_appearances(model, ref, covering);
      if (!entered) return std::unexpected(std::move(entered.error()));
      if (*entered == Entered::CannotRedact) {
        gone.insert(ref);
      } else if (*entered == Entered::Redacted) {
        drop_held_text(model, ref);
      }
    }
  }
  if (gone.empty()) return {};

  // A note goes with its popup window, and a popup window with the note it shows.
  const auto every = all_annotations(model, pages);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& list : every) {
      for (ObjectRef ref : list) {
        const pdf::Dictionary* dict = dict_of(doc, ref);
        if (!dict) continue;
        const auto popup = dict->ref_at("Popup");
        const auto parent = is_subtype(*dict, "Popup") ? dict->ref_at("Parent") : std::nullopt;
        const bool here = gone.contains(ref);
        if (here && popup && gone.insert(*popup).second) grew = true;
        if (here && parent && gone.insert(*parent).second) grew = true;
        if (!here && parent && gone.contains(*parent)) grew = gone.insert(ref).second || grew;
      }
    }
  }

  bool widget_gone = false;
  for (ObjectRef ref : gone) {
    const pdf::Dictionary* dict = dict_of(doc, ref);
    widget_gone = widget_gone || (dict && is_subtype(*dict, "Widget"));
  }
  for (std::uint32_t i = 0; i < every.size(); ++i) {
    for (ObjectRef ref : every[i]) {
      if (!gone.contains(ref)) continue;
      auto removed = doc::doc_remove_page_annotation(model, pages, i, ref);
      if (!removed && removed.error().kind != doc::DocError::Kind::AnnotationNotOnPage)
        return std::unexpected(RedactError::from_doc(removed.error()));
    }
  }
  // What the annotations that stay say of those that went.
  for (const auto& list : every) {
    for (ObjectRef ref : list) {
      if (gone.contains(ref)) continue;
      const pdf::Dictionary* dict = dict_of(model.document, ref);
      if (!dict) continue;
      const auto popup = dict->ref_at("Popup");
      const auto reply_to = dict->ref_at("IRT");
      const bool drop_popup = popup && gone.contains(*popup);
      const bool drop_irt = reply_to && gone.contains(*reply_to);
      if (!drop_popup && !drop_irt) continue;
      auto mutable_dict = doc::doc_dict_mut(model, ref);
      if (!mutable_dict) continue;
      if (drop_popup) (*mutable_dict)->remove("Popup");
      if (drop_irt) (*mutable_dict)->remove("IRT");
    }
  }
  doc::remove_struct_object_references(model.document, gone);

  if (widget_gone) {
    const std::size_t before = doc::FieldTree(model.document).nodes().size();
    doc::keep_fields_with_widgets(model.document, remaining_widgets(model.document, gone));
    if (doc::FieldTree(model.document).nodes().size() < before) {
      // The XFA form holds every field's value again, the ones that just left the tree too.
      if (pdf::Dictionary* catalog = doc::catalog_mut(model.document)) {
        if (pdf::Dictionary* form = catalog->dict_at_mut(model.document, "AcroForm")) form->remove("XFA");
      }
    }
  }
  return {};
}

void remove_page_pictures(doc::DocModel& model, pdf::ObjectRef page) {
  if (auto dict = doc::doc_dict_mut(model, page)) {
    (*dict)->remove("Thumb");
    (*dict)->remove("PieceInfo");
  }
}

void remove_packet_thumbnails(doc::DocModel& model) {
  const auto metadata = doc::doc_metadata_ref(model);
  if (!metadata) return;
  auto data = doc::doc_stream_content(model, *metadata);
  if (!data) return;
  const std::string_view packet(reinterpret_cast<const char*>(data->data()), data->size());
  if (packet.find("Thumbnails") == std::string_view::npos) return;
  auto cleaned = metadata::remove_xmp_thumbnails(packet);
  if (!cleaned) {
    // Pictures of the old pages may hide in a packet that cannot be read: it goes whole.
    doc::doc_remove_metadata(model);
    return;
  }
  const pdf::Object* stored = model.document.follow(*metadata);
  if (!stored || !stored->as_stream()) return;
  pdf::Stream stream = *stored->as_stream();
  stream.dict.remove("Filter");
  stream.dict.remove("DecodeParms");
  stream.set_bytes(pdf::Bytes(cleaned->begin(), cleaned->end()));
  stream.compress = false;
  doc::doc_set_object(model, *metadata, pdf::Object(std::move(stream)));
}

}  // namespace detail

namespace {

using pdf::ObjectRef;

// The text with every occurrence of the words taken out; nothing when none occurs.
std::optional<std::string> text_without_words(std::string text, std::span<const std::string> words) {
  bool found = false;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
      text.erase(at, word.size());
      found = true;
    }
  }
  if (!found) return std::nullopt;
  return text;
}

// A text string (or an array of them, as a list box's value) without the words.
pdf::Object string_text_without_words(const pdf::Object& value, std::span<const std::string> words) {
  if (const pdf::String* string = value.as_string()) {
    auto cleaned = text_without_words(pdf::decode_text_string(string->bytes), words);
    return cleaned ? pdf::pdf_text_string(*cleaned) : value;
  }
  if (const pdf::Array* array = value.as_array()) {
    pdf::Array out;
    for (const pdf::Object& element : *array) out.push_back(string_text_without_words(element, words));
    return pdf::Object(std::move(out));
  }
  return value;
}

// Each key that `before` holds and `now` lacks comes back into now, without the words; a value
// that is neither a string nor an array of them (rich text in a stream) stays out.
void give_back_text(const pdf::Document& before_doc, const pdf::Dictionary& before, pdf::Dictionary& now,
                    std::span<const char* const> keys, std::span<const std::string> words) {
  for (const char* key : keys) {
    const pdf::Object* was = before.get(key);
    if (!was || now.get(key)) continue;
    const pdf::Object* value = before_doc.follow(*was);
    if (!value || !(value->as_string() || value->as_array())) continue;
    now.set(key, string_text_without_words(*value, words));
  }
}

const pdf::Dictionary* annotation_dict_in(const pdf::Document& doc, ObjectRef ref) {
  const pdf::Object* object = doc.follow(ref);
  return object ? object->as_dict() : nullptr;
}

}  // namespace

void restore_annotation_text(doc::DocModel& model, const doc::DocModel& before, std::span<const PageArea> areas,
                             const PageWords& words) {
  const doc::PageLookup pages(model);
  std::map<std::uint32_t, std::vector<Area>> by_page;
  for (const PageArea& area : areas) by_page[area.page_index].push_back(normalised_area(area.area));
  for (const auto& [page_index, page_areas] : by_page) {
    auto annots = doc::doc_page_annotations(model, pages, page_index);
    if (!annots) continue;
    const auto found = words.find(page_index);
    const std::span<const std::string> page_words =
        found == words.end() ? std::span<const std::string>() : std::span<const std::string>(found->second);
    for (ObjectRef ref : *annots) {
      const pdf::Dictionary* now = annotation_dict_in(model.document, ref);
      const pdf::Dictionary* was = annotation_dict_in(before.document, ref);
      if (!now || !was || detail::areas_over(model, *now, page_areas).empty()) continue;
      auto dict = doc::doc_dict_mut(model, ref);
      if (!dict) continue;
      give_back_text(before.document, *was, **dict, detail::kAnnotationTextKeys, page_words);
      const pdf::Dictionary* caption_was = was->dict_at(before.document, "MK");
      if (pdf::Dictionary* caption = (*dict)->dict_at_mut(model.document, "MK"); caption && caption_was)
        give_back_text(before.document, *caption_was, *caption, detail::kCaptionKeys, page_words);
      if (!detail::is_subtype(*was, "Widget")) continue;
      const auto holder = detail::value_holder(before.document, ref);
      if (!holder) continue;
      const pdf::Dictionary* holder_was = annotation_dict_in(before.document, *holder);
      auto holder_now = doc::doc_dict_mut(model, *holder);
      if (holder_was && holder_now)
        give_back_text(before.document, *holder_was, **holder_now, detail::kFieldValueKeys, page_words);
    }
  }
}

}  // namespace vellum::redact
