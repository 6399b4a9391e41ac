#include "vellum/records/search.hpp"

#include "engine.hpp"
#include "instantiate.hpp"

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

template <>
struct Describe<SearchHit> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&SearchHit::page_index>("pageIndex"),
      field<&SearchHit::char_start>("charStart"),
      field<&SearchHit::char_end>("charEnd"),
      field<&SearchHit::quads>("quads"),
      field<&SearchHit::context_before>("contextBefore"),
      field<&SearchHit::context_match>("contextMatch"),
      field<&SearchHit::context_after>("contextAfter"),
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

template <>
struct Describe<OutlineEntry> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&OutlineEntry::title>("title"),
      field<&OutlineEntry::page_index>("pageIndex", Presence::Optional),
      field<&OutlineEntry::depth>("depth"),
      field<&OutlineEntry::has_children>("hasChildren"),
  };
  static constexpr RecordInfo info{"struct OutlineEntry", fields};
};

}  // namespace vellum::records::detail

VELLUM_RECORDS_READER(vellum::records::SearchRequest);
VELLUM_RECORDS_WRITER(vellum::records::SearchHit);
VELLUM_RECORDS_WRITER(vellum::records::SearchResult);
VELLUM_RECORDS_WRITER(vellum::records::OutlineEntry);
VELLUM_RECORDS_WRITER(std::vector<vellum::records::OutlineEntry>);
