/*
 * Maps the search request, its hits and the document outline between C++ members and JSON keys.
 * The Describe tables carry the pairing, and the macros at the end, at global scope, turn them
 * into readers and writers. SearchRequest is only read here; hits, results and outline entries are
 * only written. The order of a table is also the order of the keys in the written text, and the
 * string in `info` names the record both in refusals and in the TypeScript declarations.
 */
#include "vellum/records/search.hpp"

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/services/outline.hpp"

namespace vellum::records::detail {

template <>
struct Describe<SearchRequest> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&SearchRequest::handle>("handle"),
      field<&SearchRequest::query>("query"),
      field<&SearchRequest::match_case>("matchCase"),
      field<&SearchRequest::whole_word>("wholeWord"),
  };
  static constexpr RecordInfo info{"struct SearchRequest", fields};
};

// Stands before SearchResult, whose `hits` holds these: an explicit specialization has to be
// declared before the first use that would instantiate the template.
template <>
struct Describe<engine::SearchHit> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&engine::SearchHit::page_index>("pageIndex"),
      field<&engine::SearchHit::char_start>("charStart"),
      field<&engine::SearchHit::char_end>("charEnd"),
      field<&engine::SearchHit::quads>("quads"),
      field<&engine::SearchHit::context_before>("contextBefore"),
      field<&engine::SearchHit::context_match>("contextMatch"),
      field<&engine::SearchHit::context_after>("contextAfter"),
  };
  static constexpr RecordInfo info{"struct SearchHit", fields};
};

template <>
struct Describe<SearchResult> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&SearchResult::hits>("hits"),
      field<&SearchResult::truncated>("truncated"),
  };
  static constexpr RecordInfo info{"struct SearchResult", fields};
};

// The outline travels as a flat list: an entry carries no children of its own, only `depth` and
// `hasChildren`.
template <>
struct Describe<services::OutlineEntry> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&services::OutlineEntry::title>("title"),
      field<&services::OutlineEntry::page_index>("pageIndex", Presence::Optional),
      field<&services::OutlineEntry::depth>("depth"),
      field<&services::OutlineEntry::has_children>("hasChildren"),
  };
  static constexpr RecordInfo info{"struct OutlineEntry", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::SearchRequest);
VELLUM_RECORDS_WRITER(vellum::engine::SearchHit);
VELLUM_RECORDS_WRITER(vellum::records::SearchResult);
VELLUM_RECORDS_WRITER(vellum::services::OutlineEntry);
VELLUM_RECORDS_WRITER(std::vector<vellum::services::OutlineEntry>);
