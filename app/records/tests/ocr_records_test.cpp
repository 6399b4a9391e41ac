// The OCR requests as the page (and a caller of the back-end OCR) sends them.

#include "vellum/records/ocr.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vellum::records;
namespace ocr = vellum::ocr;

// Like Row in forms_records_test.cpp without the callback: read_rows returns the values and the
// tests look at them by index.
struct OcrRow {
  const char* json;
  std::string error;  // empty: the text reads
};

// Returns the values of the rows that read, in row order. Refused rows leave no gap, so an index
// in the result counts successful rows and not table rows.
template <class T>
std::vector<T> read_rows(const std::vector<OcrRow>& rows) {
  std::vector<T> read_ones;
  for (const OcrRow& row : rows) {
    auto read = read_json<T>(nlohmann::json::parse(row.json));
    if (!row.error.empty()) {
      EXPECT_FALSE(read) << row.json;
      // EXPECT does not stop the function, which must return a vector, so a row that wrongly reads
      // gets here and has no error to ask for.
      if (!read) {
        EXPECT_EQ(read.error().message(), row.error) << row.json;
      }
      continue;
    }
    EXPECT_TRUE(read) << row.json << ": " << (read ? "" : read.error().message());
    // A row that fails unexpectedly is left out, which moves the later ones forward. The tests
    // therefore assert the size before they use an index.
    if (read) read_ones.push_back(*read);
  }
  return read_ones;
}

TEST(OcrRecords, DocumentRequestsLeaveTheDefaultsToTheCommand) {
  // dpi and lang may be absent or null in an object, but the array form needs its three elements:
  // [4, 300, null] reads and [4, 300] does not. The optional tail of a form-field request, by
  // contrast, may be left off.
  const auto read = read_rows<OcrDocumentRequest>({
      {R"({"handle": 4})", ""},
      {R"({"handle": 4, "dpi": null, "lang": null})", ""},
      {R"([4, 300, null])", ""},
      {R"({"handle": 4, "dpi": 150, "lang": ""})", ""},
      {R"([4, 300])", "invalid length 2, expected struct OcrDocumentRequest with 3 elements"},
      {R"({"handle": 4, "dpi": 150.0})", "invalid type: floating point `150.0`, expected u32"},
      {R"({"handle": 4, "lang": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"dpi": 150})", "missing field `handle`"},
  });
  ASSERT_EQ(read.size(), 4u);
  EXPECT_FALSE(read[0].dpi);
  EXPECT_FALSE(read[0].lang);
  // An explicit null and an absent key give the same empty optional, so code after the reader
  // can't tell them apart.
  EXPECT_FALSE(read[1].dpi);
  EXPECT_EQ(read[2].dpi, 300u);
  // An empty language is kept as a present, empty string and not turned into an absent one.
  EXPECT_EQ(read[3].lang, std::optional<std::string>(""));
}

TEST(OcrRecords, TextLayerRequestsCarryPagesOfWords) {
  // The keys inside a page use underscores, so pageIndex counts as unknown and page_index is
  // reported as missing. Object and array forms may be mixed within one list, as the two words of
  // the first row show. chars may be left off a word in both forms, but a char needs its text,
  // left and width.
  const auto read = read_rows<AddOcrTextLayerRequest>({
      {R"({"handle": 2, "pages": [{"page_index": 1, "page_width_pt": 612, "page_height_pt": 792.5,
           "image_width_px": 2550, "image_height_px": 3300,
           "words": [{"text": " Hi ", "left": 1, "top": 2, "width": 3, "height": 4, "confidence": 95.5,
                      "chars": [{"text": "H", "left": 1, "width": 1.5}, {"text": "ix", "left": 2.5, "width": 1}]},
                     ["Yo", 5, 6, 7, 8, 50]]}]})",
       ""},
      {R"([2, [[0, 1, 2, 3, 4, []]]])", ""},
      {R"([2])", "invalid length 1, expected struct AddOcrTextLayerRequest with 2 elements"},
      {R"({"handle": 2, "pages": [{"pageIndex": 0, "page_width_pt": 1, "page_height_pt": 1, "image_width_px": 1,
           "image_height_px": 1, "words": []}]})",
       "missing field `page_index`"},
      {R"({"handle": 2, "pages": [{"page_index": 0, "page_width_pt": 1, "page_height_pt": 1, "image_width_px": 640.5,
           "image_height_px": 1, "words": []}]})",
       "invalid type: floating point `640.5`, expected u32"},
      {R"({"handle": 2, "pages": [[0, 1, 2, 3, 4]]})",
       "invalid length 5, expected struct OcrPageWords with 6 elements"},
      {R"({"handle": 2, "pages": [[0, 1, 2, 3, 4, [{"text": "a", "left": 1, "top": 2, "width": 3, "height": 4}]]]})",
       "missing field `confidence`"},
      {R"({"handle": 2, "pages": [[0, 1, 2, 3, 4, [["a", 1, 2, 3, 4]]]]})",
       "invalid length 5, expected struct OcrWordDto with 7 elements"},
      {R"({"handle": 2, "pages": [[0, 1, 2, 3, 4, [["a", 1, 2, 3, 4, 5, [{"text": "a", "left": 1}]]]]]})",
       "missing field `width`"},
      {R"({"handle": 2, "pages": [[0, 1, 2, 3, 4, [["a", 1, 2, 3, 4, 5, [["a", 1]]]]]]})",
       "invalid length 2, expected struct OcrCharDto with 3 elements"},
  });
  // Two of the ten rows read; the indexing below depends on that.
  ASSERT_EQ(read.size(), 2u);
  const ocr::OcrPageWords& page = read[0].pages.at(0);
  EXPECT_EQ(page.page_index, 1u);
  EXPECT_EQ(page.page_width_pt, 612.0f);
  EXPECT_EQ(page.page_height_pt, 792.5f);
  EXPECT_EQ(page.image_width_px, 2550u);
  ASSERT_EQ(page.words.size(), 2u);
  EXPECT_EQ(page.words[0].text, " Hi ") << "not trimmed";
  EXPECT_EQ(page.words[0].confidence, 95.5f);
  ASSERT_EQ(page.words[0].chars.size(), 2u);
  // An entry of chars may hold more than one character. Together they need not spell the word
  // either: H and ix stand under the text Hi, and the reader does not compare them.
  EXPECT_EQ(page.words[0].chars[1].text, "ix");
  EXPECT_EQ(page.words[0].chars[1].left, 2.5f);
  EXPECT_TRUE(page.words[1].chars.empty()) << "a word without chars has none";
  // This word came as an array in the order text, left, top, width, height, confidence, so 8 is
  // its fifth element.
  EXPECT_EQ(page.words[1].height, 8.0f);
  // An empty word list is a valid page.
  EXPECT_TRUE(read[1].pages.at(0).words.empty());
}

}  // namespace
