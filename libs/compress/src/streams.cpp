// Stream data as small as deflate stores it, for compressed copies.

#include "vellum/compress/compress.hpp"
#include "vellum/pdf/compression.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::compress {
namespace {

using pdf::Object;

// A new filter entry costs about this much; a deflated copy must save more than it.
constexpr std::size_t kMinimumSaving = 20;

// Whether the stream's data may be decoded and deflated anew: no filter or general ones only,
// and not an XMP packet, which tools find by reading a file's bytes.
bool compactable(const pdf::Document& doc, const pdf::Stream& stream) {
  for (const char* key : {"Type", "Subtype"}) {
    const Object* value = stream.dict.get(key);
    if (value && (value->is_name("Metadata") || value->is_name("XML"))) return false;
  }
  if (stream.dict.contains("F")) return false;  // data in an external file
  const Object* filter = stream.dict.get("Filter");
  if (!filter) return true;
  const Object& value = doc.resolve(*filter);
  if (const pdf::Array* filters = value.as_array()) {
    for (const Object& item : *filters)
      if (!pdf::is_decoded_filter(doc.resolve(item))) return false;
    return true;
  }
  return pdf::is_decoded_filter(value);
}

// The stream's data decoded and deflated, when that stores it in fewer bytes by a margin.
std::optional<pdf::Bytes> deflated_anew(const pdf::Document& doc, const pdf::Stream& stream) {
  const std::size_t stored = stream.view().size();
  if (stored <= kMinimumSaving) return std::nullopt;
  const std::size_t enough = stored - kMinimumSaving;
  pdf::Deflater deflater;
  // Stops as soon as the copy cannot pay.
  auto decoded = pdf::decode_stream_to(
      doc, stream, [&](std::span<const std::uint8_t> data) { return deflater.add(data) && deflater.size() < enough; });
  if (!decoded) return std::nullopt;
  auto packed = deflater.finish();
  if (!packed || packed->size() >= enough) return std::nullopt;
  return packed;
}

}  // namespace

std::size_t compact_streams(doc::DocModel& model) {
  std::vector<std::pair<ObjectRef, pdf::Stream>> smaller;
  for (const auto& [ref, object] : model.document.objects) {
    const pdf::Stream* stream = object.as_stream();
    if (!stream || pdf::is_structural_object(object) || !compactable(model.document, *stream)) continue;
    auto packed = deflated_anew(model.document, *stream);
    if (!packed) continue;
    pdf::Stream copy;
    copy.dict = stream->dict;
    copy.dict.remove("DecodeParms");
    copy.dict.set("Filter", Object::name("FlateDecode"));
    copy.dict.set("Length", Object(static_cast<std::int64_t>(packed->size())));
    copy.set_bytes(std::move(*packed));
    smaller.emplace_back(ref, std::move(copy));
  }
  for (auto& [ref, stream] : smaller) doc::doc_set_object(model, ref, Object(std::move(stream)));
  return smaller.size();
}

}  // namespace vellum::compress
