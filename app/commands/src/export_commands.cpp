// Export and conversion: Word, Excel (with the table count first), Markdown and plain text (with
// the has-text check first), page images (in the background), and a new PDF from pictures. The
// conversion is the session's; these own the file side: they write what it answers to the
// paths the page chose, each through the safe replacement of a user's file, so a failed write
// never leaves a half-written file where one was. A text export replaces a file only when asked
// to; otherwise it takes a free name beside it.
//
// The exports reach the document through the engine only: a handle that is not open answers the
// engine's "unknown document handle" text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "table.hpp"
#include "vellum/convert/layout.hpp"
#include "vellum/records/exports.hpp"
#include "vellum/records/flows.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::commands {

namespace {

namespace fs = std::filesystem;
using session::SessionError;
using std::uint64_t;

std::uint64_t code_points(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) util::next_code_point(text, pos);
  return count;
}

// A blank text writes nothing (a file already there keeps its content) and answers that there
// is no text to export. A taken path is replaced only when the request says so (its chooser
// asked); otherwise the text goes to the first free numbered name beside it, as split parts do,
// and the reply names that file.
std::expected<records::TextExportResult, SessionError> write_text(const Invocation& in,
                                                                  std::expected<std::string, SessionError> text,
                                                                  const records::ExportMarkdownRequest& request) {
  if (!text) return std::unexpected(text.error());
  if (util::is_blank(*text)) return std::unexpected(SessionError::doc(std::string(services::kNoTextToExport)));
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text->data()), text->size()};
  if (request.on_conflict == flows::OnConflict::Overwrite) {
    if (auto written = session::write_output(in.state(), request.output_path, bytes); !written)
      return std::unexpected(written.error());
    return records::TextExportResult{request.output_path, code_points(*text)};
  }
  const fs::path target(request.output_path);
  auto created = session::create_output(in.state(), target.parent_path(), target.filename().string(), bytes);
  if (!created) return std::unexpected(created.error());
  return records::TextExportResult{created->string(), code_points(*text)};
}

auto export_docx_cmd(const Invocation& in, records::ExportDocumentRequest request)
    -> std::expected<records::ExportedFile, SessionError> {
  auto bytes = services::export_docx(in.engine(), request.handle);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = session::write_output(in.state(), request.output_path, *bytes); !written)
    return std::unexpected(written.error());
  return records::ExportedFile{request.output_path};
}

auto export_xlsx_cmd(const Invocation& in, records::ExportDocumentRequest request)
    -> std::expected<records::ExportedFile, SessionError> {
  const bool by_pages = request.sheets_by == records::SheetsBy::Pages;
  auto bytes = services::export_xlsx(in.engine(), request.handle, by_pages);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return records::ExportedFile{};
  if (auto written = session::write_output(in.state(), request.output_path, **bytes); !written)
    return std::unexpected(written.error());
  return records::ExportedFile{request.output_path};
}

auto document_table_count_cmd(const Invocation& in, uint64_t handle) -> std::expected<uint64_t, SessionError> {
  auto layout = services::page_layout(in.engine(), handle);
  if (!layout) return std::unexpected(layout.error());
  return convert::table_count(*layout);
}

auto document_has_text_cmd(const Invocation& in, uint64_t handle) {
  return services::document_has_text(in.engine(), handle);
}

auto export_text_cmd(const Invocation& in, records::ExportMarkdownRequest request) {
  return write_text(in, services::document_text(in.engine(), request.handle), request);
}

auto export_markdown_cmd(const Invocation& in, records::ExportMarkdownRequest request) {
  return write_text(in, services::export_markdown(in.engine(), request.handle), request);
}

// The stem becomes part of a file name inside the chosen folder and nothing else: joined as it
// came, "../x" or "a/b" would write outside the folder or into another.
bool plain_file_stem(const std::string& stem) {
  return !stem.empty() && stem != "." && stem != ".." && stem.find('/') == std::string::npos &&
         stem.find('\0') == std::string::npos;
}

// The page being exported, counted from 1, and how many there are: {"page": n, "total": m}.
void report_page(ChannelSink* progress, std::uint32_t page, std::uint32_t total) {
  if (progress == nullptr) return;
  try {
    progress->send("{\"page\":" + util::format_uint(page) + ",\"total\":" + util::format_uint(total) + "}");
  } catch (const std::exception&) {
    // A message that cannot be delivered is dropped; the export goes on.
  }
}

auto export_page_images_cmd(const Invocation& in, records::ExportPageImagesRequest request,
                            std::optional<records::ChannelArgument> on_progress)
    -> std::expected<records::PageImagesResult, SessionError> {
  if (!plain_file_stem(request.stem))
    return std::unexpected(
        SessionError::io("the images cannot be named after \"" + request.stem + "\": it is not a plain file name"));
  const std::shared_ptr<ChannelSink> progress =
      on_progress && in.call.open_channel ? in.call.open_channel(on_progress->id) : nullptr;
  ExportStop& stop = *in.app.page_images;
  const FlowRunControl::RunScope run(stop.runs());
  const auto& engine = in.engine();
  auto count = engine.page_count(request.handle);
  if (!count) return std::unexpected(session::from_engine_error(count.error()));
  std::vector<fs::path> written_paths;
  for (std::uint32_t page = 0; page < *count; ++page) {
    // A stop is met between pages: the page in hand is finished first.
    if (stop.stop_requested()) {
      if (!stop.remove_written()) return records::PageImagesResult{request.folder, written_paths.size(), true};
      for (const fs::path& path : written_paths) in.state().store->remove_file(path);
      return records::PageImagesResult{request.folder, 0, true};
    }
    report_page(progress.get(), page + 1, *count);
    auto bytes = services::export_page_image(engine, request.handle, page, request.options.dpi, request.options.format);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string name = services::page_image_file_name(request.stem, page, *count, request.options.format);
    const fs::path path = fs::path(request.folder) / name;
    if (auto written = session::write_output(in.state(), path, *bytes); !written)
      return std::unexpected(written.error());
    written_paths.push_back(path);
  }
  return records::PageImagesResult{request.folder, *count, false};
}

// Served on the main loop the moment it arrives, as the flows' stop is: the export runs in the
// background and reads the request before its next page. Nothing to stop answers null too.
void cancel_page_images_cmd(const Invocation& in, bool remove_written) {
  in.app.page_images->request_stop(remove_written);
}

auto create_pdf_from_images_cmd(const Invocation& in, records::CreatePdfFromImagesRequest request)
    -> std::expected<session::DocInfo, SessionError> {
  std::vector<session::Bytes> pictures;
  pictures.reserve(request.image_paths.size());
  for (const auto& path : request.image_paths) {
    auto bytes = session::read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    pictures.push_back(std::move(*bytes));
  }
  auto pdf = services::images_to_pdf_bytes(pictures, request.pages.margin, request.pages.page_size);
  if (!pdf) return std::unexpected(pdf.error());
  if (auto written = session::write_output(in.state(), request.output_path, *pdf); !written)
    return std::unexpected(written.error());
  return session::session_open(in.state(), request.output_path);
}

constexpr CommandEntry kExportCommands[] = {
    command<&export_docx_cmd>("export_docx_cmd", {"request"}),
    command<&export_xlsx_cmd>("export_xlsx_cmd", {"request"}),
    command<&document_table_count_cmd>("document_table_count_cmd", {"handle"}),
    command<&document_has_text_cmd>("document_has_text_cmd", {"handle"}),
    command<&export_text_cmd>("export_text_cmd", {"request"}),
    command<&export_markdown_cmd>("export_markdown_cmd", {"request"}),
    command<&export_page_images_cmd>("export_page_images_cmd", {"request", "onProgress"}).in_background(),
    command<&cancel_page_images_cmd>("cancel_page_images_cmd", {"removeWritten"}).without_state().on_main_loop(),
    command<&create_pdf_from_images_cmd>("create_pdf_from_images_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> export_commands() { return kExportCommands; }

}  // namespace vellum::commands
