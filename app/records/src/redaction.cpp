// The redaction records: the session's own values. read_json<session::ScanForRedactionRequest>,
// <session::RedactAreasRequest>, <session::RedactPageRequest> (each the command's request
// argument); write_json<session::RedactionScanResult>, <session::RedactAreasResult> (whose
// document is the snake_case DocInfo), <redact::WholeRemoval> (the flows' outcomes name it
// too). A category reads from a string or a one-key object whose value is null.

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::records::detail {

inline std::vector<std::string> no_terms() { return {}; }
inline bool off() { return false; }

template <>
struct Describe<session::RedactionCategory> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "RedactionCategory";
  static constexpr std::string_view names[] = {"email", "phone", "ssn", "card", "iban", "term"};
};

template <>
struct Describe<session::ScanForRedactionRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::ScanForRedactionRequest::handle>("handle"),
      field<&session::ScanForRedactionRequest::categories>("categories"),
      defaulted<&session::ScanForRedactionRequest::terms, &no_terms>("terms"),
      defaulted<&session::ScanForRedactionRequest::match_case, &off>("matchCase"),
      defaulted<&session::ScanForRedactionRequest::whole_word, &off>("wholeWord"),
  };
  static constexpr RecordInfo info{"struct ScanForRedactionRequest", fields};
};

template <>
struct Describe<session::RedactionCandidate> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RedactionCandidate::category>("category"),
      field<&session::RedactionCandidate::page_index>("pageIndex"),
      field<&session::RedactionCandidate::char_start>("charStart"),
      field<&session::RedactionCandidate::char_end>("charEnd"),
      field<&session::RedactionCandidate::quads>("quads"),
      field<&session::RedactionCandidate::context_before>("contextBefore"),
      field<&session::RedactionCandidate::context_match>("contextMatch"),
      field<&session::RedactionCandidate::context_after>("contextAfter"),
  };
  static constexpr RecordInfo info{"struct RedactionCandidate", fields};
};

template <>
struct Describe<session::RedactionScanResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RedactionScanResult::candidates>("candidates"),
      field<&session::RedactionScanResult::page_count>("pageCount"),
      field<&session::RedactionScanResult::pages_without_text>("pagesWithoutText"),
      field<&session::RedactionScanResult::truncated>("truncated"),
  };
  static constexpr RecordInfo info{"struct RedactionScanResult", fields};
};

template <>
struct Describe<session::RedactArea> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RedactArea::page_index>("pageIndex"),
      field<&session::RedactArea::rect>("rect"),
  };
  static constexpr RecordInfo info{"struct RedactArea", fields};
};

template <>
struct Describe<session::RedactAreasRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RedactAreasRequest::handle>("handle"),
      field<&session::RedactAreasRequest::areas>("areas"),
      field<&session::RedactAreasRequest::color>("color", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct RedactAreasRequest", fields};
};

template <>
struct Describe<session::RedactPageRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RedactPageRequest::handle>("handle"),
      field<&session::RedactPageRequest::page_index>("pageIndex"),
      field<&session::RedactPageRequest::rect>("rect"),
      field<&session::RedactPageRequest::color>("color", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct RedactPageRequest", fields};
};

template <>
struct Describe<redact::WholeRemoval> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "WholeRemoval";
  static constexpr std::string_view names[] = {"image", "text", "form", "softMask", "imageSamples"};
};

template <>
struct Describe<session::RemovedWhole> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RemovedWhole::page_index>("pageIndex"),
      field<&session::RemovedWhole::kind>("kind"),
  };
  static constexpr RecordInfo info{"struct RemovedWhole", fields};
};

template <>
struct Describe<session::RedactAreasResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&session::RedactAreasResult::document, LinkedReply<session::DocInfo>>("document"),
      field<&session::RedactAreasResult::redacted>("redacted"),
      field<&session::RedactAreasResult::still_readable>("stillReadable"),
      field<&session::RedactAreasResult::changed_outside>("changedOutside"),
      field<&session::RedactAreasResult::removed_whole>("removedWhole"),
  };
  static constexpr RecordInfo info{"struct RedactAreasResult", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::session::ScanForRedactionRequest);
VELLUM_RECORDS_READER(vellum::session::RedactAreasRequest);
VELLUM_RECORDS_READER(vellum::session::RedactPageRequest);
VELLUM_RECORDS_READER(vellum::session::RedactArea);
VELLUM_RECORDS_READER(vellum::session::RedactionCategory);
VELLUM_RECORDS_WRITER(vellum::session::RedactionCategory);
VELLUM_RECORDS_WRITER(vellum::session::RedactArea);
VELLUM_RECORDS_WRITER(vellum::session::RedactionCandidate);
VELLUM_RECORDS_WRITER(vellum::session::RedactionScanResult);
VELLUM_RECORDS_WRITER(vellum::session::RedactAreasResult);
VELLUM_RECORDS_WRITER(vellum::redact::WholeRemoval);
