// The document-wide tools: compressed and protected copies, the image survey, the properties,
// page numbers and watermarks. The stamping commands turn the request's names, numbers and
// logo into the stamps library's values; everything else is the session's.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "table.hpp"
#include "vellum/stamps/stamp_style.hpp"
#include "vellum/records/document_tools.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/encrypt.hpp"
#include "vellum/services/properties.hpp"
#include "vellum/services/stamps.hpp"
#include "vellum/util/base64.hpp"

namespace vellum::commands {

namespace {

// number_pages_cmd pads numbers to at most this many digits.
constexpr std::uint64_t kMaxLabelDigits = 20;

auto encrypt_document_cmd(const Invocation& in, services::EncryptRequest request) {
  return transformed(services::encrypt_document(in.state(), request),
                     [](std::uint64_t bytes) { return records::EncryptResult{bytes}; });
}

stamps::StampStyle number_pages_style(const records::NumberPagesRequest& request) {
  return stamps::build_stamp_style(request.anchor, request.font, request.font_size, request.color, request.opacity,
                                   request.margin);
}

auto number_pages_cmd(const Invocation& in, records::NumberPagesRequest request) {
  services::NumberPagesSettings settings;
  settings.label.prefix = std::move(request.prefix);
  settings.label.suffix = std::move(request.suffix);
  settings.label.start_at = request.start_at;
  settings.label.digits = static_cast<std::uint16_t>(std::min(request.digits, kMaxLabelDigits));
  settings.style = number_pages_style(request);
  settings.pages = std::move(request.pages);
  return services::number_pages(in.state(), request.handle, settings);
}

// The watermark the request asks for, checked in the order the page's messages expect: the
// location, the logo keys together, the logo's Base64. The rest is the watermark layer's.
std::expected<stamps::WatermarkSpec, records::CommandError> watermark_spec(records::ApplyWatermarkRequest& request) {
  auto location = stamps::parse_watermark_location(request.location);
  if (!location) return std::unexpected(records::CommandError::doc(location.error().message()));
  const bool has_pixels = request.logo_rgba_base64.has_value();
  const bool has_sizes = request.logo_width && request.logo_height;
  if (has_pixels != has_sizes || (!has_pixels && (request.logo_width || request.logo_height)))
    return std::unexpected(
        records::CommandError::doc("logoRgbaBase64, logoWidth and logoHeight must be supplied together"));
  stamps::WatermarkSpec spec;
  if (has_pixels) {
    auto pixels = util::decode_base64(*request.logo_rgba_base64);
    if (!pixels)
      return std::unexpected(records::CommandError::doc("logo is not valid base64: " + pixels.error().message()));
    spec.logo = stamps::WatermarkLogo{std::move(*pixels), *request.logo_width, *request.logo_height};
  }
  spec.text = std::move(request.text);
  spec.pages = std::move(request.pages);
  spec.opacity = request.opacity;
  spec.text_scale = request.text_scale;
  spec.density = request.density;
  spec.orientation_deg = request.orientation_deg;
  spec.location = *location;
  return spec;
}

std::expected<session::DocInfo, records::CommandError> apply_watermark_cmd(const Invocation& in,
                                                                           records::ApplyWatermarkRequest request) {
  auto spec = watermark_spec(request);
  if (!spec) return std::unexpected(std::move(spec.error()));
  auto marked = services::apply_watermark(in.state(), request.handle, *spec);
  if (!marked) return std::unexpected(command_error_from_session_error(std::move(marked.error())));
  return std::move(*marked);
}

// All four texts are applied: an absent one removes its entry.
auto set_document_properties_cmd(const Invocation& in, records::SetDocumentPropertiesRequest request) {
  services::PropertiesChange change{std::move(request.title), std::move(request.author), std::move(request.subject),
                                    std::move(request.keywords)};
  return services::set_properties(in.state(), request.handle, change);
}

constexpr CommandEntry kDocumentToolsCommands[] = {
    command<&services::compress_document>("compress_document_cmd", {"request"}),
    command<&services::image_survey>("image_survey_cmd", {"handle"}),
    command<&encrypt_document_cmd>("encrypt_document_cmd", {"request"}),
    command<&number_pages_cmd>("number_pages_cmd", {"request"}),
    command<&apply_watermark_cmd>("apply_watermark_cmd", {"request"}),
    command<&services::document_properties>("document_properties_cmd", {"handle"}),
    command<&set_document_properties_cmd>("set_document_properties_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> document_tool_commands() { return kDocumentToolsCommands; }

}  // namespace vellum::commands
