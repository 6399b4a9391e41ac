#pragma once
// Small fixtures for the form tests: documents from numbered objects, and operation lists as
// the text the content encoder writes (so a table row shows the operations at a glance).

#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::forms {
namespace ts = vellum::testsupport;
}

namespace vellum::forms::fixture {

// An entry as the writer serializes it; "(none)" when absent.
inline std::string entry_text(const pdf::Dictionary& dict, const char* key) {
  const pdf::Object* value = dict.get(key);
  return value ? pdf::serialize_object(*value) : "(none)";
}

inline pdf::Document load(const std::vector<ts::NumberedObject>& objects) {
  auto doc = pdf::read_document(ts::build_pdf(objects));
  if (!doc) throw std::runtime_error("fixture does not load: " + doc.error().message());
  return std::move(*doc);
}

inline doc::DocModel load_model(const std::vector<ts::NumberedObject>& objects) {
  auto model = doc::doc_load(ts::build_pdf(objects));
  if (!model) throw std::runtime_error("fixture does not load: " + model.error().message());
  return std::move(*model);
}

inline doc::DocModel load_model_bytes(const std::vector<std::uint8_t>& bytes) {
  auto model = doc::doc_load(bytes);
  if (!model) throw std::runtime_error("fixture does not load: " + model.error().message());
  return std::move(*model);
}

// One operation a line, joined with " | ".
inline std::string ops_text(std::span<const pdf::ContentOperation> ops) {
  const pdf::Bytes bytes = pdf::encode_content(ops);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string joined;
  for (char c : text) {
    if (c == '\n')
      joined += " | ";
    else
      joined += c;
  }
  return joined;
}

inline const pdf::Dictionary& dict_at(const pdf::Document& doc, std::uint32_t number) {
  const pdf::Object* object = doc.find({number, 0});
  if (!object) throw std::runtime_error("no object " + std::to_string(number));
  if (const pdf::Dictionary* dict = object->dict_or_stream_dict()) return *dict;
  throw std::runtime_error("object " + std::to_string(number) + " is no dictionary");
}

// A stream's content as operations text.
inline std::string stream_ops(const pdf::Document& doc, pdf::ObjectRef ref) {
  const pdf::Object* object = doc.find(ref);
  if (!object || !object->as_stream()) return "(no stream)";
  auto ops = pdf::parse_content(object->as_stream()->bytes());
  if (!ops) return "(unparsable)";
  return ops_text(*ops);
}

// A one-page document whose page (3) lists the annotations and whose catalog (1) holds the
// AcroForm text given (between << and >>); the caller adds its objects from 4 on.
inline std::vector<ts::NumberedObject> form_page(const std::string& acroform, const std::string& annots,
                                                 std::vector<ts::NumberedObject> objects) {
  std::vector<ts::NumberedObject> all{
      {1, "<< /Type /Catalog /Pages 2 0 R" + (acroform.empty() ? std::string() : " /AcroForm << " + acroform + " >>") +
              " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>"},
  };
  for (auto& object : objects) all.push_back(std::move(object));
  return all;
}

}  // namespace vellum::forms::fixture
