#include "repair.hpp"

#include <algorithm>

#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::session {

namespace {

using pdf::ObjectRef;

// The filters a stream is decoded through here; a stream under any other (an image's DCT, say)
// is never judged damaged by its decoding.
bool decoded_here(const pdf::Document& doc, const pdf::Stream& stream) {
  const pdf::Object* filter = stream.dict.get("Filter");
  if (!filter) return false;
  const pdf::Object& value = doc.resolve(*filter);
  if (const pdf::Array* chain = value.as_array())
    return !chain->empty() && std::all_of(chain->begin(), chain->end(),
                                          [&](const pdf::Object& f) { return pdf::is_decoded_filter(doc.resolve(f)); });
  return pdf::is_decoded_filter(value);
}

// Where a stream's data does not decode, readers use the part that does (a page draws as far
// as its content decodes): the stream becomes that part, unfiltered, so that a save of it reads
// in every checker. A stream whose decoding reached the bound is left as it is.
void keep_decodable_streams(doc::DocModel& model) {
  const pdf::Document& doc = model.document;
  std::vector<ObjectRef> damaged;
  for (auto it = doc.objects.begin(); it != doc.objects.end(); ++it) {
    it.look([&](const pdf::Object& object) {
      const pdf::Stream* stream = object.as_stream();
      if (!stream || !decoded_here(doc, *stream)) return;
      std::size_t length = 0;
      auto done = pdf::decode_stream_to(doc, *stream, [&length](std::span<const std::uint8_t> data) {
        length += data.size();
        return true;
      });
      if (!done && length < pdf::kMaxDecodedStream) damaged.push_back(it.ref());
    });
  }
  for (ObjectRef ref : damaged) {
    const pdf::Object* object = doc.follow(ref);
    const pdf::Stream* stream = object ? object->as_stream() : nullptr;
    if (!stream) continue;
    pdf::Bytes decoded;
    (void)pdf::decode_stream_to(doc, *stream, [&decoded](std::span<const std::uint8_t> data) {
      decoded.insert(decoded.end(), data.begin(), data.end());
      return true;
    });
    pdf::Stream kept;
    kept.dict = stream->dict;
    kept.dict.remove("Filter");
    kept.dict.remove("DecodeParms");
    kept.set_bytes(std::move(decoded));
    doc::doc_set_object(model, ref, pdf::Object(std::move(kept)));
  }
}

// A page's Contents that names no object (the renderer's save of a page whose content it could
// not read) is a page without content, as readers draw it: the entry goes, so that no later
// object takes the number and becomes the page's content.
void drop_missing_contents(doc::DocModel& model) {
  for (ObjectRef page : doc::doc_page_list(model)) {
    auto dict = doc::doc_dict(model, page);
    if (!dict) continue;
    const pdf::Object* contents = dict->get("Contents");
    const std::optional<ObjectRef> named = contents ? contents->as_reference() : std::nullopt;
    if (!named || model.document.follow(*named)) continue;
    dict->remove("Contents");
    doc::doc_set_object(model, page, pdf::Object(std::move(*dict)));
  }
}

// The model made into a file every reader reads alike, written whole: its tree rebuilt where
// other readers walk it further, the part of each damaged stream that decodes, no Contents
// and no Info entry that names nothing.
std::expected<doc::DocModel, SessionError> written_anew(doc::DocModel model) {
  pdf::PageTreeSkips skips;
  doc::shown_page_frames(model, &skips);
  if (skips.any())
    if (auto rebuilt = doc::doc_rebuild_page_tree(model); !rebuilt)
      return std::unexpected(from_doc_error(rebuilt.error()));
  keep_decodable_streams(model);
  drop_missing_contents(model);
  if (const pdf::Object* info = model.document.trailer.get("Info"); info && !model.document.follow(*info))
    model.document.trailer.remove("Info");
  if (auto written = doc::doc_save_full_revision(model); !written)
    return std::unexpected(from_doc_error(written.error()));
  return model;
}

}  // namespace

std::expected<doc::DocModel, SessionError> repaired_model(const engine::PdfEngine& engine,
                                                          engine::DocumentHandle engine_document,
                                                          const doc::DocModel* model, RepairSource source) {
  if (source == RepairSource::Model) {
    if (!model) return std::unexpected(SessionError::doc("the file could not be read"));
    return written_anew(*model);
  }
  auto saved = engine.save_to_bytes(engine_document);
  if (!saved) return std::unexpected(from_engine_error(saved.error()));
  auto read = doc::doc_load_shared(pdf::FileBytes(std::move(*saved)));
  if (!read) return std::unexpected(from_doc_error(read.error()));
  return written_anew(std::move(*read));
}

}  // namespace vellum::session
