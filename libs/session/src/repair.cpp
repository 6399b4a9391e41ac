#include "repair.hpp"

#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::session {

namespace {

// Where a page's content stream does not decode, readers draw the part that does: the stream
// becomes that part, unfiltered, so a save of it reads in every checker.
using pdf::ObjectRef;

void keep_decodable_content(doc::DocModel& model) {
  pdf::Document& doc = model.document;
  std::vector<ObjectRef> streams;
  for (ObjectRef page : doc::doc_page_list(model)) {
    const pdf::Object* object = doc.follow(page);
    const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
    const pdf::Object* contents = dict ? dict->get("Contents") : nullptr;
    if (!contents) continue;
    if (auto ref = contents->as_reference()) streams.push_back(*ref);
    if (const pdf::Array* parts = doc.resolve(*contents).as_array())
      for (const pdf::Object& part : *parts)
        if (auto ref = part.as_reference()) streams.push_back(*ref);
  }
  for (ObjectRef ref : streams) {
    const pdf::Object* object = doc.follow(ref);
    const pdf::Stream* stream = object ? object->as_stream() : nullptr;
    if (!stream || !stream->dict.contains("Filter")) continue;
    pdf::Bytes decoded;
    auto done = pdf::decode_stream_to(doc, *stream, [&decoded](std::span<const std::uint8_t> data) {
      decoded.insert(decoded.end(), data.begin(), data.end());
      return true;
    });
    if (done) continue;
    pdf::Stream kept;
    kept.dict = stream->dict;
    kept.dict.remove("Filter");
    kept.dict.remove("DecodeParms");
    kept.set_bytes(std::move(decoded));
    doc::doc_set_object(model, ref, pdf::Object(std::move(kept)));
  }
}

// The model made into a file every reader reads alike, written whole: its tree rebuilt where
// other readers walk it further, the part of each damaged page content that decodes, and no
// Info entry that names nothing.
std::expected<doc::DocModel, SessionError> written_anew(doc::DocModel model) {
  pdf::PageTreeSkips skips;
  doc::shown_page_frames(model, &skips);
  if (skips.any())
    if (auto rebuilt = doc::doc_rebuild_page_tree(model); !rebuilt) return std::unexpected(from_doc_error(rebuilt.error()));
  keep_decodable_content(model);
  if (const pdf::Object* info = model.document.trailer.get("Info"); info && !model.document.follow(*info))
    model.document.trailer.remove("Info");
  if (auto written = doc::doc_save_full_revision(model); !written) return std::unexpected(from_doc_error(written.error()));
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
