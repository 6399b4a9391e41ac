// The redaction records: the session's own values. read_json<services::ScanForRedactionRequest>,
// <services::RedactAreasRequest>, <services::RedactPageRequest> (each the command's request
// argument); write_json<services::RedactionScanResult>, <services::RedactAreasResult> (whose
// document is the snake_case DocInfo), <redact::WholeRemoval> (the flows' outcomes name it
// too). A category reads from a string or a one-key object whose value is null.

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::records::detail {

// Maps the redaction requests, replies and the values nested in them to and from JSON through
// constant tables that the shared codec walks. Each table pairs a JSON key with a member pointer,
// from which `field` makes the read, write and wire-type thunks, so a key is spelled once for both
// directions. A nested type reaches its own table through `Codec<T>`, so it is described above the
// record that holds it. The lines at the end turn the finished tables into entry points for other
// files.
inline std::vector<std::string> no_terms() { return {}; }
// Passed as a template argument to `defaulted`, whose thunk calls it only when the key is absent.
// An explicit null does not count as absent: it goes to the bool reader.
inline bool off() { return false; }

template <>
struct Describe<services::RedactionCategory> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "RedactionCategory";
  // The position in this list is the enumerator's value in both directions: "ssn" is read as index
  // 2 and cast to the enum, and value 2 is written as names[2]. The writer does not check the
  // index, so a new enumerator needs its spelling here at the same position.
  static constexpr std::string_view names[] = {"email", "phone", "ssn", "card", "iban", "term"};
};

template <>
struct Describe<services::ScanForRedactionRequest> {
  static constexpr Shape shape = Shape::Record;
  // The order is also that of the array form, which may stop after `categories`: the last three
  // fields then take their defaults. Put a new defaulted field at the end so that existing arrays
  // keep their meaning.
  static constexpr FieldEntry fields[] = {
      field<&services::ScanForRedactionRequest::handle>("handle"),
      field<&services::ScanForRedactionRequest::categories>("categories"),
      defaulted<&services::ScanForRedactionRequest::terms, &no_terms>("terms"),
      defaulted<&services::ScanForRedactionRequest::match_case, &off>("matchCase"),
      defaulted<&services::ScanForRedactionRequest::whole_word, &off>("wholeWord"),
  };
  // `info` keeps only a span over `fields`, so the array must be static and declared first.
  static constexpr RecordInfo info{"struct ScanForRedactionRequest", fields};
};

template <>
struct Describe<services::RedactionCandidate> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::RedactionCandidate::category>("category"),
      field<&services::RedactionCandidate::page_index>("pageIndex"),
      field<&services::RedactionCandidate::char_start>("charStart"),
      field<&services::RedactionCandidate::char_end>("charEnd"),
      field<&services::RedactionCandidate::quads>("quads"),
      field<&services::RedactionCandidate::context_before>("contextBefore"),
      field<&services::RedactionCandidate::context_match>("contextMatch"),
      field<&services::RedactionCandidate::context_after>("contextAfter"),
  };
  static constexpr RecordInfo info{"struct RedactionCandidate", fields};
};

template <>
struct Describe<services::RedactionScanResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::RedactionScanResult::candidates>("candidates"),
      field<&services::RedactionScanResult::page_count>("pageCount"),
      field<&services::RedactionScanResult::pages_without_text>("pagesWithoutText"),
      field<&services::RedactionScanResult::truncated>("truncated"),
  };
  static constexpr RecordInfo info{"struct RedactionScanResult", fields};
};

template <>
struct Describe<services::RedactArea> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::RedactArea::page_index>("pageIndex"),
      field<&services::RedactArea::rect>("rect"),
  };
  static constexpr RecordInfo info{"struct RedactArea", fields};
};

template <>
struct Describe<services::RedactAreasRequest> {
  static constexpr Shape shape = Shape::Record;
  // An absent or null `color` leaves the member empty, but the array form must still hold an
  // element for it: [handle, areas, null] is complete, [handle, areas] is too short.
  static constexpr FieldEntry fields[] = {
      field<&services::RedactAreasRequest::handle>("handle"),
      field<&services::RedactAreasRequest::areas>("areas"),
      field<&services::RedactAreasRequest::color>("color", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct RedactAreasRequest", fields};
};

template <>
struct Describe<services::RedactPageRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::RedactPageRequest::handle>("handle"),
      field<&services::RedactPageRequest::page_index>("pageIndex"),
      field<&services::RedactPageRequest::rect>("rect"),
      field<&services::RedactPageRequest::color>("color", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct RedactPageRequest", fields};
};

template <>
struct Describe<redact::WholeRemoval> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "WholeRemoval";
  // These spellings also go into the wire type, so changing one alters the replies and the page's
  // declaration together.
  static constexpr std::string_view names[] = {"image", "text", "form", "softMask", "imageSamples"};
};

template <>
struct Describe<services::RemovedWhole> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::RemovedWhole::page_index>("pageIndex"),
      field<&services::RemovedWhole::kind>("kind"),
  };
  static constexpr RecordInfo info{"struct RemovedWhole", fields};
};

template <>
struct Describe<services::RedactAreasResult> {
  static constexpr Shape shape = Shape::Record;
  // `LinkedReply` writes the document through `write_json` of its own type, so no table for it is
  // needed here. Its read thunk always reports an error, so this record can be written but not
  // read back.
  static constexpr FieldEntry fields[] = {
      field<&services::RedactAreasResult::document, LinkedReply<session::DocInfo>>("document"),
      field<&services::RedactAreasResult::redacted>("redacted"),
      field<&services::RedactAreasResult::still_readable>("stillReadable"),
      field<&services::RedactAreasResult::changed_outside>("changedOutside"),
      field<&services::RedactAreasResult::removed_whole>("removedWhole"),
  };
  static constexpr RecordInfo info{"struct RedactAreasResult", fields};
};

}  // namespace vellum::records::detail

// These lines need the complete tables above them. `RemovedWhole` has no line, as it travels only
// inside another record.
VELLUM_RECORDS_READER(vellum::services::ScanForRedactionRequest);
VELLUM_RECORDS_READER(vellum::services::RedactAreasRequest);
VELLUM_RECORDS_READER(vellum::services::RedactPageRequest);
VELLUM_RECORDS_READER(vellum::services::RedactArea);
VELLUM_RECORDS_READER(vellum::services::RedactionCategory);
VELLUM_RECORDS_WRITER(vellum::services::RedactionCategory);
VELLUM_RECORDS_WRITER(vellum::services::RedactArea);
VELLUM_RECORDS_WRITER(vellum::services::RedactionCandidate);
VELLUM_RECORDS_WRITER(vellum::services::RedactionScanResult);
VELLUM_RECORDS_WRITER(vellum::services::RedactAreasResult);
VELLUM_RECORDS_WRITER(vellum::redact::WholeRemoval);
