// The document-wide tools' records: what they read, what they refuse, what they write.

#include "record_checks.hpp"
#include "vellum/records/document_tools.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/encrypt.hpp"
#include "vellum/services/properties.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
using vellum::records::checks::outcome;
using vellum::records::checks::read_ok;

// Starts write_json on an empty string and returns what it wrote, so that a reply can be compared
// in one expression.
template <class T>
std::string written(const T& value) {
  std::string out;
  write_json(out, value);
  return out;
}

// The reader is a plain function pointer, so requests of different types can share one table.
struct ToolCase {
  std::string (*read)(const char*);
  const char* input;
  std::string expected;  // "" for a value that reads
};

// Short names for the readers keep the table legible. The names in the error texts come from the
// descriptions and can differ from the C++ types: CompressRequest is reported as "struct
// CompressDocumentRequest".
constexpr auto compress = &outcome<services::CompressRequest>;
constexpr auto encrypt = &outcome<services::EncryptRequest>;
constexpr auto numbers = &outcome<NumberPagesRequest>;
constexpr auto watermark = &outcome<ApplyWatermarkRequest>;
constexpr auto properties = &outcome<SetDocumentPropertiesRequest>;

// Where several fields are missing, the first one is reported: `{"outputPath": "e.pdf"}` lacks
// both the handle and the user password, and the text names `handle`. A default covers an absent
// key, not a null, as the rows for `preset`, `allowPrint` and `density` show. An optional field in
// the array form still needs its place: eleven elements are too few for NumberPagesRequest, while
// twelve with a null at the end read. Values are not judged beyond their type, so an anchor of "x"
// is accepted here.
const ToolCase kToolCases[] = {
    {compress, R"({"handle": 1, "outputPath": "c.pdf"})", ""},
    {compress, R"([1, "c.pdf"])", ""},
    {compress, R"([1, "c.pdf", "smallest"])", ""},
    {compress, R"([1])", "invalid length 1, expected struct CompressDocumentRequest with 3 elements"},
    {compress, R"({"handle": 1, "outputPath": "c.pdf", "preset": null})", "invalid type: null, expected string or map"},
    {compress, R"([1, "c.pdf", null])", "invalid type: null, expected string or map"},
    {compress, R"({"handle": 1, "outputPath": "c.pdf", "preset": 2})",
     "invalid type: integer `2`, expected string or map"},
    {compress, R"({"handle": 1, "outputPath": "c.pdf", "preset": "Balanced"})",
     "unknown variant `Balanced`, expected one of `lossless`, `balanced`, `smallest`"},

    {encrypt, R"({"handle": 1, "outputPath": "e.pdf", "userPassword": "u"})", ""},
    {encrypt, R"([1, "e.pdf", "u"])", "invalid type: sequence, expected struct EncryptDocumentRequest"},
    {encrypt, R"({"outputPath": "e.pdf"})", "missing field `handle`"},
    {encrypt, R"({"handle": 1, "userPassword": "u"})", "missing field `outputPath`"},
    {encrypt, R"({"handle": 1, "outputPath": "e.pdf"})", "missing field `userPassword`"},
    {encrypt, R"({"handle": 1, "outputPath": "e.pdf", "userPassword": "u", "allowPrint": null})",
     "invalid type: null, expected a boolean"},
    {encrypt, R"({"handle": 1, "outputPath": "e.pdf", "userPassword": "u", "allowPrint": "false"})",
     R"(invalid type: string "false", expected a boolean)"},
    {encrypt, R"({"handle": 1, "outputPath": "e.pdf", "userPassword": "u", "ownerPassword": null})",
     "invalid type: null, expected a string"},
    {encrypt, R"({"handle": 1, "outputPath": "e.pdf", "userPassword": 7})",
     "invalid type: integer `7`, expected a string"},
    {encrypt, R"({"handle": 1, "outputPath": "e.pdf", "userPassword": "", "permissions": {"print": false}})", ""},

    {numbers, R"({"handle": 1, "prefix": "", "suffix": "", "startAt": 1, "digits": 50, "anchor": "x", "font": "y",
                 "fontSize": 12, "color": [0, 0, 0], "opacity": 1, "margin": 24})",
     ""},
    {numbers, R"({"handle": 1, "prefix": "", "suffix": "", "startAt": 1, "digits": 0, "anchor": "x", "font": "y",
                 "fontSize": 12, "color": [0, 0, 0], "opacity": 1})",
     "missing field `margin`"},
    {numbers, R"({"handle": 1, "prefix": "", "suffix": "", "startAt": 1, "digits": -1, "anchor": "x", "font": "y",
                 "fontSize": 12, "color": [0, 0, 0], "opacity": 1, "margin": 0})",
     "invalid value: integer `-1`, expected usize"},
    {numbers, R"({"handle": 1, "prefix": "", "suffix": "", "startAt": 1, "digits": 0, "anchor": "x", "font": "y",
                 "fontSize": "12", "color": [0, 0, 0], "opacity": 1, "margin": 0})",
     R"(invalid type: string "12", expected f32)"},
    {numbers, R"([1, "", "", 1, 0, "x", "y", 12, [0, 0, 0], 1, 0])",
     "invalid length 11, expected struct NumberPagesRequest with 12 elements"},
    {numbers, R"([1, "", "", 1, 0, "x", "y", 12, [0, 0, 0], 1, 0, null])", ""},
    {numbers, R"("x")", R"(invalid type: string "x", expected struct NumberPagesRequest)"},

    {watermark,
     R"({"handle": 1, "text": "A", "location": "full", "orientationDeg": 45, "opacity": 0.5, "textScale": 1})", ""},
    {watermark, R"({"handle": 1, "text": "A", "location": "full", "orientationDeg": 45, "opacity": 0.5, "textScale": 1,
                    "density": null})",
     "invalid type: null, expected f32"},
    {watermark,
     R"({"handle": 1, "text": "A", "location": "full", "orientationDeg": 70000, "opacity": 0.5, "textScale": 1})",
     "invalid value: integer `70000`, expected u16"},
    {watermark, R"({"handle": 1, "text": "A", "location": "full", "orientationDeg": 90, "opacity": 0.5, "textScale": 1,
                    "logoWidth": 4, "logoHeight": 4})",
     ""},
    {watermark, R"([1, "A", "full", 0, 0.5, 1, 1, null, null, null])",
     "invalid length 10, expected struct ApplyWatermarkRequest with 11 elements"},
    {watermark, R"([1, "A", "full", 0, 0.5, 1, 1, null, null, null, null])", ""},

    {properties, R"({"handle": 1})", ""},
    {properties, R"([1])", ""},
    {properties, R"([1, "T", "A", "S", "K"])", ""},
    {properties, R"([])", "invalid length 0, expected struct SetDocumentPropertiesRequest with 5 elements"},
    {properties, R"({"handle": 1, "title": null})", "invalid type: null, expected a string"},
    {properties, R"(7)", "invalid type: integer `7`, expected struct SetDocumentPropertiesRequest"},
};

TEST(DocumentToolRecords, ReadingRules) {
  // The input is added to the message because all rows share this one line, and the line number
  // would not tell which of them failed.
  for (const ToolCase& c : kToolCases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(DocumentToolRecords, Defaults) {
  // Without a preset the request falls back to Lossless. The array form in the next check may stop
  // before the preset or name it as its third element.
  const auto compress_request = read_ok<services::CompressRequest>(R"({"handle": 3, "outputPath": "c.pdf"})");
  EXPECT_EQ(compress_request.preset, services::CompressPreset::Lossless);
  EXPECT_EQ(read_ok<services::CompressRequest>(R"([3, "c.pdf", "balanced"])").preset,
            services::CompressPreset::Balanced);

  // The `allowPrint` inside `nested` must have no effect: permissions are read from keys at the
  // top of the request, and an unknown key is skipped along with its contents.
  const auto encrypt_request = read_ok<services::EncryptRequest>(
      R"({"handle": 3, "outputPath": "e.pdf", "userPassword": "u", "nested": {"allowPrint": false}})");
  EXPECT_EQ(encrypt_request.handle, 3u);
  EXPECT_EQ(encrypt_request.output_path, "e.pdf");
  // The passwords and permissions live in the member `choices`, but their keys stand beside
  // `handle` in the JSON.
  EXPECT_EQ(encrypt_request.choices.user_password, "u");
  // An absent owner password becomes an empty string, so later code cannot tell it from one that
  // was sent empty.
  EXPECT_EQ(encrypt_request.choices.owner_password, "");
  // An absent permission means allowed. A caller has to send false to withhold one.
  EXPECT_TRUE(encrypt_request.choices.allow_print && encrypt_request.choices.allow_modify &&
              encrypt_request.choices.allow_copy && encrypt_request.choices.allow_annotate);
  // The counterpart of the nested key above: at the top of the request, false does take effect.
  EXPECT_FALSE(read_ok<services::EncryptRequest>(R"({"handle": 3, "outputPath": "e.pdf", "userPassword": "u",
                                                    "allowCopy": false})")
                   .choices.allow_copy);

  // All eleven places are filled, and the nulls at the end leave the logo and the page list
  // without a value.
  const auto mark = read_ok<ApplyWatermarkRequest>(R"([1, "A", "full", 0, 0.5, 1, 1, null, null, null, null])");
  EXPECT_FALSE(mark.logo_rgba_base64 || mark.pages);
  // An absent `density` becomes 1.0. This request must use the object form, as an array would need
  // a value in that place.
  EXPECT_EQ(read_ok<ApplyWatermarkRequest>(R"({"handle": 1, "text": "", "location": "top", "orientationDeg": 0,
                                              "opacity": 1, "textScale": 1})")
                .density,
            1.0f);

  // A null `pages` counts as no list. The 50 digits pass through unchanged, so the record sets no
  // upper bound of its own at that number, and the whole number 12 is accepted for a float.
  const auto numbered =
      read_ok<NumberPagesRequest>(R"({"handle": 1, "prefix": "", "suffix": "", "startAt": 1, "digits": 50,
      "anchor": "x", "font": "y", "fontSize": 12, "color": [0, 0, 0], "opacity": 1, "margin": 24, "pages": null})");
  EXPECT_EQ(numbered.digits, 50u);
  EXPECT_EQ(numbered.font_size, 12.0f);
  EXPECT_FALSE(numbered.pages);

  // An array with the handle alone is enough, and the four texts become empty strings. The request
  // does not record whether a text was left out or sent empty.
  const auto cleared = read_ok<SetDocumentPropertiesRequest>(R"([4])");
  EXPECT_EQ(cleared.handle, 4u);
  EXPECT_TRUE(cleared.title.empty() && cleared.author.empty() && cleared.subject.empty() && cleared.keywords.empty());
}

TEST(DocumentToolRecords, Replies) {
  // No resolution was applied, so `reducedToDpi` is written as null and its key stays in the
  // reply. The second result below has 96 there and writes it as a plain integer.
  EXPECT_EQ(
      written(services::CompressResult{10, 8, services::CompressPreset::Lossless, 0, 0, std::nullopt}),
      R"({"beforeBytes":10,"afterBytes":8,"preset":"lossless","imagesReduced":0,"imagesReencoded":0,"reducedToDpi":null})");
  EXPECT_EQ(
      written(services::CompressResult{10, 8, services::CompressPreset::Smallest, 2, 1, 96}),
      R"({"beforeBytes":10,"afterBytes":8,"preset":"smallest","imagesReduced":2,"imagesReencoded":1,"reducedToDpi":96})");
  // A survey with nothing in it still suggests a preset, "lossless", while the highest resolution
  // is null because there is none to give.
  EXPECT_EQ(written(services::ImageSurvey{}), R"({"images":0,"adjustable":0,"maxDpi":null,"suggested":"lossless"})");
  EXPECT_EQ(written(EncryptResult{1234}), R"({"bytes":1234})");
  // Just three members are set, so the reply shows the initial values of the rest. The four texts
  // that a user can edit start as empty strings, whereas creator, producer and the two times are
  // null when unknown.
  services::DocumentProperties none;
  none.page_count = 2;
  none.file_size = 900;
  none.pdf_version = "1.7";
  EXPECT_EQ(written(none),
            R"({"title":"","author":"","subject":"","keywords":"","creator":null,"producer":null,"created":null,)"
            R"("modified":null,"pageCount":2,"fileSize":900,"pdfVersion":"1.7","encrypted":false,"hasXmp":false})");
}

}  // namespace
