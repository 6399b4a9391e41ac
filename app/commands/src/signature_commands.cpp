// Signatures and XFDF: the signature dictionaries of the working copy, vector and image stamps,
// typed names outlined (no document needed), and the annotations exported to or imported from
// an XFDF file. The stamps and the import are incremental updates under a new handle.

#include <cstdint>
#include <utility>
#include <vector>

#include "table.hpp"
#include "vellum/records/signatures.hpp"
#include "vellum/records/xfdf.hpp"
#include "vellum/services/signatures.hpp"
#include "vellum/services/xfdf.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::commands {

namespace {

using session::SessionError;

auto outline_typed_signature_cmd(const Invocation&, records::OutlineTypedSignatureRequest request) {
  return services::outline_typed_signature(request.font_base64, request.text);
}

auto add_vector_signature_cmd(const Invocation& in, records::AddVectorSignatureRequest request) {
  const services::SignatureStamp stamp{request.page_index, request.rect, std::move(request.contents),
                                       std::move(request.modified)};
  return services::add_vector_signature(in.state(), request.handle, stamp, request.signature,
                                        request.color.value_or(records::Color{0, 0, 0}));
}

// The pixels are decoded before the document is touched: a bad text leaves it as it was.
auto add_image_signature_cmd(const Invocation& in, records::AddImageSignatureRequest request)
    -> std::expected<session::DocInfo, SessionError> {
  auto rgba = services::decode_base64_labeled(request.rgba_base64, "image");
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  const services::SignatureStamp stamp{request.page_index, request.rect, std::move(request.contents),
                                       std::move(request.modified)};
  return services::add_image_signature(in.state(), request.handle, stamp, request.width, request.height, *rgba);
}

// The text goes to the chosen file through the safe replacement of a user's file, so a failed
// write never leaves half an XFDF where a file was.
auto export_xfdf_cmd(const Invocation& in, records::ExportXfdfRequest request)
    -> std::expected<records::XfdfExportResult, SessionError> {
  auto exported = services::export_xfdf(in.state(), request.handle);
  if (!exported) return std::unexpected(std::move(exported.error()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(exported->text.data());
  if (auto written = session::write_output(in.state(), request.output_path, {bytes, exported->text.size()}); !written)
    return std::unexpected(std::move(written.error()));
  return records::XfdfExportResult{request.output_path, exported->exported};
}

auto import_xfdf_cmd(const Invocation& in, records::ImportXfdfRequest request)
    -> std::expected<records::XfdfImportResult, SessionError> {
  auto text = session::read_whole_file(request.input_path);
  if (!text) return std::unexpected(std::move(text.error()));
  return transformed(services::import_xfdf(in.state(), request.handle, *text),
                     [](std::pair<session::DocInfo, xfdf::XfdfImportSummary> done) {
                       return records::XfdfImportResult{std::move(done.first), done.second.imported,
                                                        done.second.skipped, done.second.out_of_range};
                     });
}

constexpr CommandEntry kSignatureCommands[] = {
    command<&services::list_signatures>("list_signatures_cmd", {"handle"}),
    command<&add_image_signature_cmd>("add_image_signature_cmd", {"request"}),
    command<&add_vector_signature_cmd>("add_vector_signature_cmd", {"request"}),
    command<&outline_typed_signature_cmd>("outline_typed_signature_cmd", {"request"}).without_state(),
    command<&export_xfdf_cmd>("export_xfdf_cmd", {"request"}),
    command<&import_xfdf_cmd>("import_xfdf_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> signature_commands() { return kSignatureCommands; }

}  // namespace vellum::commands
