// Comparison of two files by text and by rendered pixels.

#include "vellum/session/compare.hpp"

#include "temporary_document.hpp"
#include "vellum/compare/documents.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::session {

// Files a CompareError under Doc, whose message() is the bare text without the prefix Io gets. The
// specialization has to stand before the lift_error calls below that rely on it.
template <>
struct LowerErrorKind<compare::CompareError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

namespace {

// The engine as the pixel comparison renders: its errors as their display text.
class EngineRenderer final : public compare::PageRenderer {
 public:
  // Keeps only a reference, so the engine must outlive the renderer; compare_pixels makes one as a
  // temporary that lasts for the single comparing call.
  explicit EngineRenderer(const engine::PdfEngine& engine) : engine_(engine) {}
  std::expected<std::uint32_t, std::string> page_count(std::uint64_t document) const override {
    auto count = engine_.page_count(document);
    // The interface carries an error as text alone, so the kind of the engine's error is lost from
    // here on.
    if (!count) return std::unexpected(count.error().message());
    return *count;
  }
  std::expected<compare::Bitmap, std::string> render_page(std::uint64_t document, std::uint32_t page,
                                                          std::uint32_t width) const override {
    auto bitmap = engine_.render_page(document, page, width);
    if (!bitmap) return std::unexpected(bitmap.error().message());
    return compare::Bitmap{std::move(bitmap->pixels), bitmap->width, bitmap->height};
  }

 private:
  const engine::PdfEngine& engine_;
};

// Copies the rectangles in order, their coordinates cut to float. The casts are written out
// because braces refuse an implicit narrowing conversion.
std::vector<TextRectDto> narrowed(const std::vector<compare::TextRect>& items) {
  std::vector<TextRectDto> out;
  out.reserve(items.size());
  for (const compare::TextRect& item : items) {
    out.push_back({item.text, util::Rect{static_cast<float>(item.x0), static_cast<float>(item.y0),
                                         static_cast<float>(item.x1), static_cast<float>(item.y1)}});
  }
  return out;
}

// Takes both files by value so that the buffers can be handed to the engine by move. The first
// failure ends it: b is not opened when a fails.
std::expected<std::vector<compare::PixelDiff>, SessionError> compare_pixels(const engine::PdfEngine& engine, Bytes a,
                                                                            Bytes b, std::uint32_t width) {
  auto opened_a = engine.open_bytes(std::move(a));
  if (!opened_a) return std::unexpected(from_engine_error(opened_a.error()));
  // Wrapped before b is opened, so the return for a failed b runs this destructor too.
  TemporaryDocument document_a(engine, *opened_a);
  auto opened_b = engine.open_bytes(std::move(b));
  if (!opened_b) return std::unexpected(from_engine_error(opened_b.error()));
  TemporaryDocument document_b(engine, *opened_b);
  auto pages = compare::compare_rendered_pages(EngineRenderer(engine), document_a.handle(), document_b.handle(), width);
  if (!pages) return std::unexpected(lift_error(std::move(pages.error())));
  return std::move(*pages);
}

}  // namespace

std::expected<ComparisonResult, SessionError> session_compare_documents(const engine::PdfEngine& engine,
                                                                        const CompareRequest& request) {
  // Both files are read before either is parsed: with a damaged first file and an unreadable
  // second, the caller gets the read error.
  auto bytes_a = read_whole_file(request.path_a);
  if (!bytes_a) return std::unexpected(bytes_a.error());
  auto bytes_b = read_whole_file(request.path_b);
  if (!bytes_b) return std::unexpected(bytes_b.error());
  // Passed without a move, because the pixel comparison below still needs the bytes.
  auto model_a = doc::doc_load(*bytes_a);
  if (!model_a) return std::unexpected(from_doc_error(model_a.error()));
  auto model_b = doc::doc_load(*bytes_b);
  if (!model_b) return std::unexpected(from_doc_error(model_b.error()));
  auto text = compare::compare_text_pages(*model_a, *model_b);
  if (!text) return std::unexpected(lift_error(std::move(text.error())));

  ComparisonResult result{text->page_count_a, text->page_count_b, {}, {}};
  for (const compare::TextPageDiff& page : text->pages) {
    TextPageChanges changes{page.page_index, page.added, page.removed, {}};
    for (const compare::TextChange& change : page.changes)
      changes.changes.push_back({narrowed(change.removed), narrowed(change.added)});
    result.text_pages.push_back(std::move(changes));
  }
  // Without a width, pixel_pages stays empty and the engine is not called at all. A failure in
  // here also drops the text changes gathered above.
  if (request.pixel_target_width) {
    auto pixels = compare_pixels(engine, std::move(*bytes_a), std::move(*bytes_b), *request.pixel_target_width);
    if (!pixels) return std::unexpected(pixels.error());
    result.pixel_pages = std::move(*pixels);
  }
  return result;
}

}  // namespace vellum::session
