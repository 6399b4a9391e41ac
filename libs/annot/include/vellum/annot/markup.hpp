#pragma once
// Markup removal: every annotation that is neither a form widget nor a link comes off its page,
// and so do markup layers, images with a soft mask or a mask drawn over at least 90 % of a page
// that also paints something else (pen and highlighter that another program flattened into the
// page). Form fields, links and the page's own content stay. Works on a bare model (the session
// and the flow runner call it); the caller saves.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/error.hpp"
#include "vellum/doc/model.hpp"

namespace vellum::annot {

struct MarkupRemovalSummary {
  std::uint64_t annotations = 0;  // annotations removed, over all pages
  std::uint64_t layers = 0;       // per rewritten page, the distinct image names found to be layers

  friend bool operator==(const MarkupRemovalSummary&, const MarkupRemovalSummary&) = default;
};

struct MarkupError {
  enum class Kind {
    Doc,     // doc: shown as its own text
    Decode,  // text: the content parser's message
    Encode,  // text: the content encoder's message
  };
  Kind kind = Kind::Doc;
  doc::DocError doc;
  std::string text;

  // The document error's text, "failed to decode content stream: {}" or "failed to encode
  // content stream: {}".
  std::string message() const;
};

// Removes markup from every page, in page order. The annotation objects, the images and their
// resource entries stay in the document; a page with layers gets one new content stream
// without their draws. A page whose only painting is the layers themselves is left as it is.
// Nested form XObjects are not entered. Errors: Doc (no pages, a page's annotations, media box,
// resources or content); Decode for content that cannot be parsed on a page with masked
// image resources (content of other pages is never parsed). The changes to earlier pages stay
// in the model on an error.
std::expected<MarkupRemovalSummary, MarkupError> remove_markup_annotations(doc::DocModel& model);

// The annotation's dictionary has a Subtype name other than Widget and Link; false when it
// cannot be read or has no Subtype name.
bool is_removable_markup(const doc::DocModel& model, doc::ObjectRef annotation);

// A resource value that references an image XObject holding an SMask or a Mask entry.
bool is_masked_image_xobject(const doc::DocModel& model, const pdf::Object& resource_value);

struct StrippedContent {
  pdf::Bytes content;
  std::uint64_t removed = 0;  // the Do operations dropped
};

// Drops every Do of one of the names (whatever its size or place) and encodes the rest; inline
// images are written back byte for byte. Errors: Decode.
std::expected<StrippedContent, MarkupError> strip_masked_image_draws(std::span<const std::uint8_t> content,
                                                                     std::span<const std::string> names);

}  // namespace vellum::annot
