#pragma once
// Flattening: the current normal appearance of each chosen annotation or form widget is drawn
// into its page's content as a form XObject, and the annotation leaves the page. Works on a
// bare model (the session and the flow runner call it); the caller saves.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vellum/doc/error.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::annot {

// Value-initialised, nothing is flattened.
struct FlattenOptions {
  bool annotations = false;  // every annotation that is not a form widget (links stay)
  bool form_fields = false;  // the widgets, their appearances made afresh first; the form goes
};

struct FlattenSummary {
  std::uint64_t flattened = 0;       // drawn and removed, plus widgets removed without drawing
  std::uint64_t skipped = 0;         // left on the page: links, unreadable entries, chosen ones not drawable
  std::uint64_t popups_removed = 0;  // popups taken off their pages

  friend bool operator==(const FlattenSummary&, const FlattenSummary&) = default;
};

struct FlattenError {
  enum class Kind {
    Doc,     // doc: shown as its own text
    Encode,  // text: the content encoder's message
  };
  Kind kind = Kind::Doc;
  doc::DocError doc;
  std::string text;

  // The document error's text, or "failed to encode the flattened content: {}".
  std::string message() const;
};

// Flattens page by page in page order; an annotation held directly in a page's Annots (a
// dictionary, not a reference) first becomes an object of its own there, and is then flattened
// or counted like the others. With form_fields, text and choice widgets that need one
// get a fresh appearance first, and the catalog's AcroForm is removed at the end. The
// annotation, popup and appearance objects stay in the document; each page that gets drawings
// gets one "q ... Q" around its old content and one block after it. Errors: Doc (no pages, a
// page's annotations, registering a resource, adding the content, removing a drawn annotation
// or a widget); the changes to earlier pages stay in the model on an error.
std::expected<FlattenSummary, FlattenError> flatten_into_content(doc::DocModel& model, const FlattenOptions& options);

// The referenced object's dictionary (a stream's included) has Subtype /Form.
bool is_form_xobject(const doc::DocModel& model, doc::ObjectRef ref);

// A rect of exactly four numbers (references followed), normalised; nothing otherwise.
std::optional<util::Rect> flatten_read_rect(const doc::DocModel& model, const pdf::Object* value);

// The "cm" operands that put an appearance's bounding box, mapped through its matrix, onto the
// annotation's rect: sx 0 0 sy tx ty.
std::array<float, 6> flatten_placement(const util::Rect& rect, const util::Rect& bbox,
                                       const std::array<float, 6>& matrix);

}  // namespace vellum::annot
