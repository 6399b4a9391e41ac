/*
 * Exports the annotations of an open document as XFDF text with a suggested file name, and applies
 * XFDF text to an open document. Export gathers the records and the file name in one read and
 * writes the text afterwards. Import parses first and starts the edit only with parsed records, so
 * malformed text never reaches the document.
 */
#include "vellum/services/xfdf.hpp"

#include "vellum/session/edit.hpp"
#include "vellum/util/text.hpp"
#include "vellum/xfdf/export.hpp"

// Gives XfdfError the Doc kind; it has to precede the lift_error calls on that type below.
template <>
struct vellum::session::LowerErrorKind<vellum::xfdf::XfdfError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

namespace fs = std::filesystem;

namespace {

// The path's last component as text, bad UTF-8 replaced; none when it has no file name.
std::optional<std::string> file_name_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  std::string out;
  // The loop has no increment of its own because next_code_point moves pos forward.
  for (std::size_t pos = 0; pos < name.size();) util::append_utf8(out, util::next_code_point(name, pos));
  return out;
}

std::string suggested_name_of(const std::optional<std::string>& file_name) {
  if (!file_name) return "annotations.xfdf";
  std::string stem = *file_name;
  // "report.pdf" becomes "report.xfdf". Only these two spellings are cut: "report.Pdf" becomes
  // "report.Pdf.xfdf".
  if (stem.ends_with(".pdf") || stem.ends_with(".PDF")) stem.resize(stem.size() - 4);
  return stem + ".xfdf";
}

}  // namespace

std::expected<XfdfExport, session::SessionError> export_xfdf(session::SessionState& state, session::Handle handle) {
  std::optional<std::string> file_name;
  using Records = std::vector<xfdf::XfdfAnnotation>;
  auto records = session::read_document(
      state, handle, [&](const session::DocEntry& entry) -> std::expected<Records, session::SessionError> {
        // Kept outside the callback because both the XFDF text and the suggested name need it
        // later.
        file_name = file_name_of(entry.file_path);
        auto collected = xfdf::collect_xfdf_annotations(entry.document);
        if (!collected) return std::unexpected(session::lift_error(std::move(collected.error())));
        return std::move(*collected);
      });
  if (!records) return std::unexpected(std::move(records.error()));
  auto text = xfdf::write_xfdf(*records, file_name);
  if (!text) return std::unexpected(session::lift_error(std::move(text.error())));
  return XfdfExport{std::move(*text), records->size(), suggested_name_of(file_name)};
}

std::expected<std::pair<session::DocInfo, xfdf::XfdfImportSummary>, session::SessionError> import_xfdf(
    session::SessionState& state, session::Handle handle, std::span<const std::uint8_t> text) {
  auto records = xfdf::parse_xfdf(text);
  if (!records) return std::unexpected(session::lift_error(std::move(records.error())));
  // Written without session::, this call is found through the namespace of its SessionState
  // argument.
  return edit_document_with_summary(
      state, handle, [&](doc::DocModel& model) { return xfdf::apply_xfdf_annotations(model, *records); });
}

}  // namespace vellum::services
