// Comparison of two documents by text and by rendered pixels.

#include "vellum/services/compare.hpp"

#include <optional>

#include "vellum/session/protected_files.hpp"
#include "vellum/compare/documents.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/session/page_gate.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/file_store.hpp"

template <>
struct vellum::session::LowerErrorKind<vellum::compare::CompareError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace {

// The engine as the pixel comparison renders: its errors as their display text.
class EngineRenderer final : public compare::PageRenderer {
 public:
  explicit EngineRenderer(const engine::PdfEngine& engine) : engine_(engine) {}
  std::expected<std::uint32_t, std::string> page_count(std::uint64_t document) const override {
    auto count = engine_.page_count(document);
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

std::vector<TextRectDto> narrowed(const std::vector<compare::TextRect>& items) {
  std::vector<TextRectDto> out;
  out.reserve(items.size());
  for (const compare::TextRect& item : items) {
    out.push_back({item.text, util::Rect{static_cast<float>(item.x0), static_cast<float>(item.y0),
                                         static_cast<float>(item.x1), static_cast<float>(item.y1)}});
  }
  return out;
}

// One side of a comparison: the model its words are read from, and the engine document an open
// document is already in (a file's pages are drawn from its model's bytes).
struct Side {
  doc::DocModel model;
  std::optional<engine::DocumentHandle> open;
};

// A file's bytes as read from disk, unlocked first when it is protected. The model holds the
// bytes themselves, not a copy.
std::expected<Side, session::SessionError> file_side(session::Bytes bytes, const std::optional<std::string>& password) {
  pdf::FileBytes file(std::move(bytes));
  if (session::is_protected_file(file)) {
    auto unlocked = session::unlock_protected_file(file, password);
    if (!unlocked) return std::unexpected(unlocked.error());
    file = pdf::FileBytes(std::move(unlocked->first));
  }
  auto model = doc::doc_load_shared(std::move(file));
  if (!model) return std::unexpected(session::from_doc_error(model.error()));
  return Side{std::move(*model), std::nullopt};
}

// The open document as it is now. Its model shares every object with the entry's (a pointer
// each), so it is read after the lock is let go.
std::expected<Side, session::SessionError> open_side(session::SessionState& state, session::Handle handle) {
  auto snapshot = session::snapshot_document(state, handle);
  if (!snapshot) return std::unexpected(snapshot.error());
  return Side{std::move(snapshot->model), handle};
}

// A side's temporary engine document: its gate, and the guard that releases it.
struct DrawnSide {
  std::shared_ptr<const session::DecodingGate> gate;
  std::optional<engine::TemporaryDocument> document;
};

// The side's engine document: the open one, or a temporary one of its model's bytes (which the
// side keeps alive past the guard), released by the guard.
std::expected<engine::DocumentHandle, session::SessionError> drawn(const engine::PdfEngine& engine, const Side& side,
                                                                   DrawnSide& temporary) {
  if (side.open) return *side.open;
  auto opened = session::open_gated(engine, side.model.bytes);
  if (!opened) return std::unexpected(session::from_engine_error(opened.error()));
  temporary.gate = opened->gate;
  temporary.document.emplace(engine, opened->handle);
  return opened->handle;
}

std::expected<std::vector<compare::PixelDiff>, session::SessionError> compare_pixels(const engine::PdfEngine& engine,
                                                                                     const Side& a, const Side& b,
                                                                                     std::uint32_t width) {
  DrawnSide temporary_a, temporary_b;
  auto document_a = drawn(engine, a, temporary_a);
  if (!document_a) return std::unexpected(document_a.error());
  auto document_b = drawn(engine, b, temporary_b);
  if (!document_b) return std::unexpected(document_b.error());
  auto pages = compare::compare_rendered_pages(EngineRenderer(engine), *document_a, *document_b, width);
  if (!pages) return std::unexpected(session::lift_error(std::move(pages.error())));
  return std::move(*pages);
}

std::expected<ComparisonResult, session::SessionError> compare_sides(const engine::PdfEngine& engine, Side a, Side b,
                                                                     std::optional<std::uint32_t> width) {
  auto text = compare::compare_text_pages(a.model, b.model);
  if (!text) return std::unexpected(session::lift_error(std::move(text.error())));

  ComparisonResult result{text->page_count_a, text->page_count_b, {}, {}};
  for (const compare::TextPageDiff& page : text->pages) {
    TextPageChanges changes{page.page_index, page.added, page.removed, {}};
    for (const compare::TextChange& change : page.changes)
      changes.changes.push_back({narrowed(change.removed), narrowed(change.added)});
    result.text_pages.push_back(std::move(changes));
  }
  if (width) {
    auto pixels = compare_pixels(engine, a, b, *width);
    if (!pixels) return std::unexpected(pixels.error());
    result.pixel_pages = std::move(*pixels);
  }
  return result;
}

}  // namespace

std::expected<ComparisonResult, session::SessionError> compare_documents(const engine::PdfEngine& engine,
                                                                         const CompareRequest& request,
                                                                         const std::optional<std::string>& password_b) {
  auto bytes_a = session::read_whole_file(request.path_a);
  if (!bytes_a) return std::unexpected(bytes_a.error());
  auto bytes_b = session::read_whole_file(request.path_b);
  if (!bytes_b) return std::unexpected(bytes_b.error());
  auto a = file_side(std::move(*bytes_a), std::nullopt);
  if (!a) return std::unexpected(a.error());
  auto b = file_side(std::move(*bytes_b), password_b);
  if (!b) return std::unexpected(b.error());
  return compare_sides(engine, std::move(*a), std::move(*b), request.pixel_target_width);
}

std::expected<ComparisonResult, session::SessionError> compare_open_document(
    session::SessionState& state, session::Handle handle, const CompareRequest& request,
    const std::optional<std::string>& password_b) {
  auto a = open_side(state, handle);
  if (!a) return std::unexpected(a.error());
  auto bytes_b = session::read_whole_file(request.path_b);
  if (!bytes_b) return std::unexpected(bytes_b.error());
  auto b = file_side(std::move(*bytes_b), password_b);
  if (!b) return std::unexpected(b.error());
  return compare_sides(*state.engine, std::move(*a), std::move(*b), request.pixel_target_width);
}

}  // namespace vellum::services
