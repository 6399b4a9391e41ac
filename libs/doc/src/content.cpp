/*
 * Reads a page's content and changes it by replacing it, drawing over it or adding a text layer.
 * Reading resolves Contents to a list of stream references and joins the decoded pieces. The
 * changing operations add their new streams to the model first, then point the page's Contents at
 * them and store the page last. Existing streams are never rewritten, only referenced again or
 * dropped from the page, so other pages drawing the same streams are unaffected.
 */
#include "vellum/doc/content.hpp"

#include "page_entry.hpp"
#include "page_helpers.hpp"

namespace vellum::doc {
namespace {

// The streams a page draws, in order. Contents may be one stream reference, an array of
// references, or a reference to such an array (all valid PDF).
std::expected<std::vector<ObjectRef>, DocError> content_stream_refs(const DocModel& model,
                                                                    const pdf::Dictionary& page) {
  const pdf::Object* contents = page.get("Contents");
  if (!contents) return std::vector<ObjectRef>{};
  if (auto ref = contents->as_reference()) {
    // The target decides what the reference means: an array is opened into its entries, while
    // anything else is answered as the single stream without checking that it is one.
    auto target = model.document.lookup(*ref);
    if (!target) return std::unexpected(DocError::load(target.error()));
    if (const pdf::Array* array = (*target)->as_array()) return references_in(*array);
    return std::vector<ObjectRef>{*ref};
  }
  if (const pdf::Array* array = contents->as_array()) return references_in(*array);
  return std::vector<ObjectRef>{};
}

// The Contents entries to keep drawing when content is added after them: a stream reference
// as itself, the entries of an array (direct or referenced); nothing for any other value.
pdf::Array old_content_entries(const DocModel& model, const pdf::Dictionary& page) {
  const pdf::Object* contents = page.get("Contents");
  if (!contents) return {};
  if (const pdf::Array* array = contents->as_array()) return *array;
  if (contents->as_reference()) {
    const pdf::Object& target = model.document.resolve(*contents);
    // Keeps the reference, not the stream it leads to, because a PDF stream must be an indirect
    // object.
    if (target.as_stream()) return pdf::Array{*contents};
    // The entries are copied out, so the page gets a direct array and an array object shared with
    // other pages keeps its contents.
    if (const pdf::Array* array = target.as_array()) return *array;
  }
  return {};
}

ObjectRef add_content_stream(DocModel& model, pdf::Bytes data) {
  pdf::Stream stream;
  // Length has to be taken here, before the next line moves the bytes away.
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(std::move(data));
  stream.compress = true;
  return doc_add_object(model, pdf::Object(std::move(stream)));
}

}  // namespace

std::expected<pdf::Bytes, DocError> doc_page_content(const DocModel& model, std::uint32_t page_index) {
  return doc_page_content(model, PageLookup(model), page_index);
}

std::expected<pdf::Bytes, DocError> doc_page_content(const DocModel& model, const PageLookup& pages,
                                                     std::uint32_t page_index) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto refs = content_stream_refs(model, page->dict);
  if (!refs) return std::unexpected(refs.error());
  pdf::Bytes content;
  for (std::size_t i = 0; i < refs->size(); ++i) {
    auto piece = doc_stream_content(model, (*refs)[i]);
    if (!piece) return std::unexpected(piece.error());
    // Keeps the last token of one stream apart from the first of the next: "10" followed by "20 m"
    // gives "10 20 m", not "1020 m". Three streams get two separators.
    if (i > 0) content.push_back(' ');
    content.insert(content.end(), piece->begin(), piece->end());
  }
  return content;
}

std::expected<std::vector<ObjectRef>, DocError> doc_page_content_streams(const DocModel& model,
                                                                         std::uint32_t page_index) {
  return doc_page_content_streams(model, PageLookup(model), page_index);
}

std::expected<std::vector<ObjectRef>, DocError> doc_page_content_streams(const DocModel& model, const PageLookup& pages,
                                                                         std::uint32_t page_index) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  return content_stream_refs(model, page->dict);
}

std::expected<void, DocError> doc_replace_page_content(DocModel& model, std::uint32_t page_index,
                                                       std::span<const std::uint8_t> content) {
  return doc_replace_page_content(model, PageLookup(model), page_index, content);
}

std::expected<void, DocError> doc_replace_page_content(DocModel& model, const PageLookup& pages,
                                                       std::uint32_t page_index,
                                                       std::span<const std::uint8_t> content) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  ObjectRef stream = add_content_stream(model, pdf::Bytes(content.begin(), content.end()));
  // Contents becomes this one reference whatever it was before; the old streams stay in the model,
  // as another page may still draw them.
  page->dict.set("Contents", pdf::Object(stream));
  detail::store_page(model, std::move(*page));
  return {};
}

std::expected<void, DocError> doc_overlay_page_content(DocModel& model, std::uint32_t page_index,
                                                       std::span<const std::uint8_t> content) {
  auto page = detail::page_entry(model, page_index);
  if (!page) return std::unexpected(page.error());
  pdf::Array old = old_content_entries(model, page->dict);
  // The old content runs between q and Q, so colours, clips and transforms it sets are undone
  // before the new content starts. Old entries [5 0 R, 6 0 R] become [open, 5 0 R, 6 0 R, close],
  // with the new content inside close.
  ObjectRef open = add_content_stream(model, pdf::Bytes{'q', '\n'});
  // The leading newline keeps Q apart from the last token of the old content.
  pdf::Bytes after{'\n', 'Q', '\n'};
  after.insert(after.end(), content.begin(), content.end());
  ObjectRef close = add_content_stream(model, std::move(after));
  pdf::Array contents;
  contents.reserve(old.size() + 2);
  contents.emplace_back(open);
  for (pdf::Object& entry : old) contents.push_back(std::move(entry));
  contents.emplace_back(close);
  page->dict.set("Contents", pdf::Object(std::move(contents)));
  detail::store_page(model, std::move(*page));
  return {};
}

std::expected<void, DocError> doc_add_ocr_text_layer(DocModel& model, std::uint32_t page_index, ObjectRef stream,
                                                     std::span<const LayerFont> fonts) {
  auto page = detail::page_entry(model, page_index);
  if (!page) return std::unexpected(page.error());
  // The old content may end inside a transform it never restores (some scanners leave the
  // page's cm open); wrapped in q ... Q it cannot move the layer off its words.
  pdf::Array old = old_content_entries(model, page->dict);
  pdf::Array contents;
  // Room for q, Q and the layer besides the old entries: two old streams make five entries.
  contents.reserve(old.size() + 3);
  // With nothing drawn before there is no state to restore, so the layer becomes the only entry.
  if (!old.empty()) {
    contents.emplace_back(add_content_stream(model, pdf::Bytes{'q', '\n'}));
    for (pdf::Object& entry : old) contents.push_back(std::move(entry));
    contents.emplace_back(add_content_stream(model, pdf::Bytes{'\n', 'Q', '\n'}));
  }
  contents.emplace_back(stream);

  auto resources = detail::page_resources_slot(model, *page);
  // The page has not been stored yet, so an error here leaves it as it was; wrapper streams
  // already added stay in the model with nothing naming them.
  if (!resources) return std::unexpected(resources.error());
  auto font = detail::read_dict_slot(model, resources->dict.get("Font"));
  if (!font) return std::unexpected(font.error());
  // A name the page already uses for a font is taken over by the layer's font, so the names should
  // be free on this page unless they mean the same font; old content showing text under that name
  // would change with it.
  for (const LayerFont& entry : fonts) font->dict.set(entry.name, pdf::Object(entry.font));
  // Stored directly: a page that shared its resources gets a private copy.
  resources->dict.set("Font", pdf::Object(std::move(font->dict)));

  // Contents and Resources go out in one store, so the page never draws the layer without the
  // fonts it names.
  page->dict.set("Contents", pdf::Object(std::move(contents)));
  page->dict.set("Resources", pdf::Object(std::move(resources->dict)));
  detail::store_page(model, std::move(*page));
  return {};
}

}  // namespace vellum::doc
