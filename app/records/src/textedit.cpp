// The text-editing records, as the session's own requests and the text-editing layer's listing
// forms: read_json of the four edit requests, write_json of the three page listings and of the
// fonts an edit's new text would fall back to. Index
// keys read as usize (64 bits) and stay that wide up to the session's range check.

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/textedit.hpp"

namespace vellum::records::detail {

// UsizeCodec is named explicitly on the index key, while `pageIndex` keeps the default codec for
// its member type. Dropping it would leave the choice of integer reading to that default.
template <>
struct Describe<services::EditParagraphRequest> {
  using R = services::EditParagraphRequest;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::handle>("handle"),
      field<&R::page_index>("pageIndex"),
      field<&R::paragraph_index, UsizeCodec>("paragraphIndex"),
      field<&R::new_text>("newText"),
  };
  static constexpr RecordInfo info{"struct EditParagraphRequest", fields};
};

// Differs from the paragraph request only in its third key. Sent as an object, `paragraphIndex` in
// place of `runIndex` is refused as a missing field; sent as an array, `[1, 0, 4, "text"]` fits
// both records, so only the command called tells them apart.
template <>
struct Describe<services::EditTextRunRequest> {
  using R = services::EditTextRunRequest;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::handle>("handle"),
      field<&R::page_index>("pageIndex"),
      field<&R::run_index, UsizeCodec>("runIndex"),
      field<&R::new_text>("newText"),
  };
  static constexpr RecordInfo info{"struct EditTextRunRequest", fields};
};

// Both offsets are required, so a purely horizontal move still has to send `"dy": 0`.
template <>
struct Describe<services::MoveTextRunRequest> {
  using R = services::MoveTextRunRequest;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::handle>("handle"),
      field<&R::page_index>("pageIndex"),
      field<&R::run_index, UsizeCodec>("runIndex"),
      field<&R::dx>("dx"),
      field<&R::dy>("dy"),
  };
  static constexpr RecordInfo info{"struct MoveTextRunRequest", fields};
};

// Has the same layout as MoveTextRunRequest apart from the key of the index, so the two cannot be
// told apart in array form.
template <>
struct Describe<services::MoveImageRequest> {
  using R = services::MoveImageRequest;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::handle>("handle"),
      field<&R::page_index>("pageIndex"),
      field<&R::placement_index, UsizeCodec>("placementIndex"),
      field<&R::dx>("dx"),
      field<&R::dy>("dy"),
  };
  static constexpr RecordInfo info{"struct MoveImageRequest", fields};
};

// Output only, so the table's order is the order of the keys in the text. `color` is the one
// member marked optional. In a reply that mark alone does not make the key `?:` in TypeScript, as
// only `omit_when_none` does that.
template <>
struct Describe<services::TextRunInfo> {
  using R = services::TextRunInfo;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::index>("index"),
      field<&R::text>("text"),
      field<&R::rect>("rect"),
      field<&R::font_size>("fontSize"),
      field<&R::is_editable>("isEditable"),
      field<&R::font_family>("fontFamily"),
      field<&R::bold>("bold"),
      field<&R::italic>("italic"),
      field<&R::serif>("serif"),
      field<&R::monospace>("monospace"),
      field<&R::color>("color", Presence::Optional),
      field<&R::baseline>("baseline"),
      field<&R::drawn_size>("drawnSize"),
  };
  static constexpr RecordInfo info{"struct TextRunInfo", fields};
};

// Comes before ParagraphInfo, whose `pieces` holds these, because a specialization must be
// declared before its first use. It has no writer line of its own and is written only as part of a
// paragraph.
template <>
struct Describe<services::ParagraphPiece> {
  using R = services::ParagraphPiece;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::text>("text"),
      field<&R::run_index>("runIndex"),
  };
  static constexpr RecordInfo info{"struct ParagraphPiece", fields};
};

// The runs of a paragraph appear twice: `pieces` pairs each stretch of text with a run index, and
// `runIndices` lists indices alone. Both are written as given, and nothing here checks them
// against each other.
template <>
struct Describe<services::ParagraphInfo> {
  using R = services::ParagraphInfo;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::index>("index"),
      field<&R::text>("text"),
      field<&R::pieces>("pieces"),
      field<&R::run_indices>("runIndices"),
      field<&R::rect>("rect"),
      field<&R::left>("left"),
      field<&R::first_left>("firstLeft"),
      field<&R::first_baseline>("firstBaseline"),
      field<&R::leading>("leading"),
      field<&R::width>("width"),
      field<&R::line_count>("lineCount"),
      field<&R::font_size>("fontSize"),
  };
  static constexpr RecordInfo info{"struct ParagraphInfo", fields};
};

// A single record rather than a list, unlike the three page listings, which is why its writer line
// below has no std::vector.
template <>
struct Describe<services::NewTextFonts> {
  using R = services::NewTextFonts;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::fallback_fonts>("fallbackFonts"),
      field<&R::fallback_characters>("fallbackCharacters"),
  };
  static constexpr RecordInfo info{"struct NewTextFonts", fields};
};

// These index keys, like those of the other listings, use the default codec; UsizeCodec appears
// only on keys that are read.
template <>
struct Describe<services::ImagePlacement> {
  using R = services::ImagePlacement;
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&R::index>("index"),
      field<&R::rect>("rect"),
  };
  static constexpr RecordInfo info{"struct ImagePlacement", fields};
};

}  // namespace vellum::records::detail

// These lines come after the closing brace of the namespace and spell every type in full. They
// also have to follow the tables, since building a reader or writer uses the Describe
// specializations.
VELLUM_RECORDS_READER(vellum::services::EditParagraphRequest);
VELLUM_RECORDS_READER(vellum::services::EditTextRunRequest);
VELLUM_RECORDS_READER(vellum::services::MoveTextRunRequest);
VELLUM_RECORDS_READER(vellum::services::MoveImageRequest);
VELLUM_RECORDS_WRITER(std::vector<vellum::services::TextRunInfo>);
VELLUM_RECORDS_WRITER(std::vector<vellum::services::ParagraphInfo>);
VELLUM_RECORDS_WRITER(std::vector<vellum::services::ImagePlacement>);
VELLUM_RECORDS_WRITER(vellum::services::NewTextFonts);
