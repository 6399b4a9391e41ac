#pragma once
// Small one-page documents for the text-editing tests: a content stream and the fonts F1
// (Helvetica), F2 (Helvetica-BoldOblique) and F3 (Times-Roman), all in WinAnsiEncoding.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/doc/content.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::textedit::test {

namespace ts = vellum::testsupport;

inline std::string stream_body(const std::string& data) { return "<< /Length ? >>\nstream\n" + data + "\nendstream"; }

// A page 612 by 792 drawing `content`, with the three fonts and any extra Resources entries;
// extra objects from number 20 on.
inline std::vector<std::uint8_t> page_pdf(const std::string& content, const std::string& extra_resources = "",
                                          const std::vector<ts::NumberedObject>& extra = {},
                                          const std::string& page_extra = "") {
  std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
       "/F2 6 0 R /F3 7 0 R >> " +
           extra_resources + " >> " + page_extra + " >>"},
      {4, stream_body(content)},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique /Encoding /WinAnsiEncoding >>"},
      {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"},
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return ts::build_pdf(objects);
}

// A page 612 by 792 drawing `content` with the fonts given as the body of its Font dictionary.
inline std::vector<std::uint8_t> page_pdf_with_fonts(const std::string& content, const std::string& fonts,
                                                     const std::vector<ts::NumberedObject>& extra = {},
                                                     const std::string& page_extra = "") {
  std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << " + fonts +
              " >> >> " + page_extra + " >>"},
      {4, stream_body(content)},
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return ts::build_pdf(objects);
}

inline doc::DocModel load_model(const std::vector<std::uint8_t>& bytes) {
  auto model = doc::doc_load(bytes);
  if (!model) throw std::runtime_error(model.error().message());
  return std::move(*model);
}

inline doc::DocModel page_model(const std::string& content, const std::string& extra_resources = "",
                                const std::vector<ts::NumberedObject>& extra = {}) {
  return load_model(page_pdf(content, extra_resources, extra));
}

inline std::string page_content(const doc::DocModel& model, std::uint32_t page = 0) {
  auto bytes = doc::doc_page_content(model, page);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace vellum::textedit::test
