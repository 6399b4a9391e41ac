// The OCR text layer in the session: the web page's words, and Tesseract over every page.

#include "vellum/services/ocr.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "vellum/session/edit.hpp"
#include "vellum/util/numbers.hpp"

template <>
struct vellum::session::LowerErrorKind<vellum::ocr::OcrError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace fs = std::filesystem;

namespace {

// The words of one page, recognised from its bitmap; the sizes answered once serve every page.
std::expected<ocr::OcrPageWords, ocr::OcrError> recognise_page(const engine::PdfEngine& engine, session::Handle handle,
                                                               std::uint32_t page,
                                                               const std::vector<engine::PageSize>& sizes,
                                                               const OcrRun& run, const fs::path& folder) {
  if (page >= sizes.size()) {
    return std::unexpected(ocr::OcrError::engine("page " + util::format_uint(page) + " out of range (" +
                                                 util::format_uint(sizes.size()) + " pages)"));
  }
  const engine::PageSize size = sizes[page];
  auto bitmap = engine.render_page(handle, page, ocr_render_width(size.width, run.dpi));
  if (!bitmap) return std::unexpected(ocr::OcrError::engine(bitmap.error().message()));
  // The engine caps a bitmap's pixels, so it may be smaller than asked: its own size counts.
  auto words =
      ocr::run_tesseract_tsv(bitmap->pixels, bitmap->width, bitmap->height, run.lang, folder, run.search, run.limits);
  if (!words) return std::unexpected(std::move(words.error()));
  return ocr::OcrPageWords{page, size.width, size.height, bitmap->width, bitmap->height, std::move(*words)};
}

// Every page's words, in order; the first page that fails ends the run.
std::expected<std::vector<ocr::OcrPageWords>, ocr::OcrError> recognise_pages(const engine::PdfEngine& engine,
                                                                             session::Handle handle, const OcrRun& run,
                                                                             const fs::path& folder) {
  auto count = engine.page_count(handle);
  if (!count) return std::unexpected(ocr::OcrError::engine(count.error().message()));
  auto sizes = engine.page_sizes(handle);
  if (!sizes) return std::unexpected(ocr::OcrError::engine(sizes.error().message()));
  std::vector<ocr::OcrPageWords> pages;
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto words = recognise_page(engine, handle, page, *sizes, run, folder);
    if (!words) return std::unexpected(std::move(words.error()));
    pages.push_back(std::move(*words));
  }
  return pages;
}

}  // namespace

std::uint32_t ocr_render_width(float points, std::uint32_t dpi) {
  const float width = static_cast<float>(dpi) * (points / 72.0f);
  if (!(width >= 1)) return 1;  // also for NaN
  const double rounded = std::round(static_cast<double>(width));
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return rounded >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

std::expected<session::DocInfo, session::SessionError> add_ocr_text_layer(session::SessionState& state,
                                                                          session::Handle handle,
                                                                          std::span<const ocr::OcrPageWords> pages) {
  return session::edit_document(state, handle, [&](doc::DocModel& model) -> std::expected<void, ocr::OcrError> {
    for (const ocr::OcrPageWords& page : pages) {
      if (auto written = ocr::write_ocr_text_layer(model, page); !written) return std::unexpected(written.error());
    }
    return {};
  });
}

std::expected<session::DocInfo, session::SessionError> ocr_document(session::SessionState& state,
                                                                    session::Handle handle, const OcrRun& run) {
  if (auto checked = ocr::check_tesseract_languages(run.lang); !checked)
    return std::unexpected(session::lift_error(std::move(checked.error())));
  auto folder = state.working_copies.folder();
  if (!folder) return std::unexpected(folder.error());
  if (auto open = session::read_document(state, handle, [](const doc::DocModel&) {}); !open)
    return std::unexpected(open.error());
  // Rendering and recognition hold no lock: the pages come from the engine by the handle, and
  // every other operation goes on meanwhile. The handle names one state of the document, so
  // the words still fit it when the edit finds it open; one edited or closed meanwhile is no
  // longer open under it, and the edit answers UnknownHandle.
  auto pages = recognise_pages(*state.engine, handle, run, *folder);
  if (!pages) return std::unexpected(session::lift_error(std::move(pages.error())));
  return session::edit_document(
      state, handle,
      [&](doc::DocModel& model) -> std::expected<void, ocr::OcrError> {
        for (const ocr::OcrPageWords& page : *pages)
          if (auto written = ocr::write_ocr_text_layer(model, page); !written) return std::unexpected(written.error());
        return {};
      },
      session::EditOptions{.mod_date = session::ModDateStamp::Keep});
}

}  // namespace vellum::services
