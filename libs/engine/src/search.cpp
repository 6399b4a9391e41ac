// Whole-document text search on the render thread, over each page's text as it shows.
#include "handlers.hpp"
#include "vellum/pagetext/text.hpp"

namespace vellum::engine {

EngineResult<std::vector<SearchHit>> search_text(Engine& engine, DocumentHandle handle, const std::string& query,
                                                 bool match_case, bool whole_word, std::size_t limit) {
  const pdfium::Api& api = engine.api();
  return engine.with_document(handle, [&](OpenDocument& document) -> EngineResult<std::vector<SearchHit>> {
    std::vector<SearchHit> hits;
    int count = api.FPDF_GetPageCount(document.document);
    // One page's hits; false when the page cannot be loaded, which ends the search, while a
    // page the gate refuses is passed over. The page and its text are closed on return, before
    // the document may be renewed.
    auto search_page = [&](int index) {
      if (page_refusal(document, static_cast<std::uint32_t>(index))) return true;
      pdfium::FPDF_PAGE loaded = api.FPDF_LoadPage(document.document, index);
      if (!loaded) return false;
      PageRef page(api, loaded);
      auto text = load_text_page(api, page);
      if (!text) return true;
      // The page as it shows: a word a FreeText note or a filled field draws is found too. The
      // boxes are read only for a page with a match.
      const std::vector<pagetext::TextUnit> units = read_text_units(api, text->get());
      PageText read{read_page_chars(units), {}, {}};
      std::optional<PageText> annotations =
          read_annotations_text(api, document, static_cast<std::uint32_t>(index), page.get(), ShownBoxes::Loose);
      std::vector<CharBox> annotation_boxes;
      if (annotations) {
        annotation_boxes = std::move(annotations->boxes);
        annotations->boxes.clear();
      }
      const std::uint32_t offset = annotations ? append_annotations_text(read, std::move(*annotations)) : 0;
      const std::vector<char32_t>& chars = read.chars;
      std::vector<pagetext::TextMatch> matches = pagetext::find_matches(chars, query, match_case, whole_word);
      if (matches.empty()) return true;
      std::vector<CharBox> boxes = read_char_boxes(api, text->get(), units);
      for (const CharBox& box : annotation_boxes) boxes.push_back({box.char_index + offset, box.rect});
      const PageFrame shown = read_page_frame(api, page.get());
      const PageFrame reading{pagetext::reading_rotation(boxes, shown.rotation), shown.box};
      for (const pagetext::TextMatch& match : matches) {
        if (hits.size() >= limit) break;
        pagetext::MatchContext context = pagetext::match_context(chars, match.start, match.end);
        SearchHit hit;
        hit.page_index = static_cast<std::uint32_t>(index);
        hit.char_start = match.start;
        hit.char_end = match.end;
        hit.quads = pagetext::char_range_quads(boxes, match.start, match.end, reading);
        hit.context_before = std::move(context.before);
        hit.context_match = std::move(context.match);
        hit.context_after = std::move(context.after);
        hits.push_back(std::move(hit));
      }
      return true;
    };
    for (int index = 0; index < count && hits.size() < limit; ++index) {
      if (!search_page(index)) break;
      engine.page_read(handle, document);
    }
    return hits;
  });
}

}  // namespace vellum::engine
