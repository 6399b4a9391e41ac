// The signature and XFDF records: what the page sends is read, what it reads back is written.

#include "record_checks.hpp"
#include "vellum/records/signatures.hpp"
#include "vellum/records/xfdf.hpp"
#include "vellum/services/signatures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
namespace annot = vellum::annot;
using vellum::records::checks::read_error;
using vellum::records::checks::read_ok;

TEST(SignatureRecords, Reading) {
  const auto typed = read_ok<OutlineTypedSignatureRequest>(R"({"text": "Ann", "fontBase64": "AAAA"})");
  EXPECT_EQ(typed.text, "Ann");
  EXPECT_EQ(typed.font_base64, "AAAA");
  // aspect is a float, but the integer 2 is accepted for it. The same record also reads from an
  // array, path first, as the next check shows.
  EXPECT_EQ(read_ok<annot::VectorSignatureDto>(R"({"path": "M0 0 L1 1", "aspect": 2})"),
            (annot::VectorSignatureDto{"M0 0 L1 1", 2}));
  EXPECT_EQ(read_ok<annot::VectorSignatureDto>(R"(["M0 0", 1])"), (annot::VectorSignatureDto{"M0 0", 1}));

  // Four of the seven places are filled. The last three, color, contents and modified, are
  // optional, and an array may simply stop before them; each then reads as none.
  const auto bare =
      read_ok<AddVectorSignatureRequest>(R"([1, 0, [10, 10, 190, 70], {"path": "M0 0 L1 1", "aspect": 1}])");
  EXPECT_EQ(bare.handle, 1u);
  EXPECT_EQ(bare.rect, (vellum::util::Rect{10, 10, 190, 70}));
  EXPECT_EQ(bare.color, std::nullopt);
  EXPECT_EQ(bare.contents, std::nullopt);
  EXPECT_EQ(bare.modified, std::nullopt);
  // A null colour reads the same as a missing one, and the two places after it may still be left
  // off.
  EXPECT_EQ(read_ok<AddVectorSignatureRequest>(R"([1, 0, [10, 10, 190, 70], ["M0 0", 1], null])").color, std::nullopt);
  // The raw literal runs over two lines; the break falls between keys, where JSON allows
  // whitespace.
  const auto full = read_ok<AddVectorSignatureRequest>(
      R"({"handle": 3, "pageIndex": 1, "rect": [0, 0, 1, 1], "signature": {"path": "M0 0", "aspect": 1},
          "color": [1, 0, 0], "contents": "Signature", "modified": "D:20240101000000Z"})");
  // An optional compared with a plain value is equal only when it holds that value, so this check
  // also proves the colour was set.
  EXPECT_EQ(full.color, (Color{1, 0, 0}));
  EXPECT_EQ(full.contents, "Signature");
  EXPECT_EQ(full.modified, "D:20240101000000Z");

  // The order is handle, page, rectangle, width, height, pixels. The pixel text is kept as the
  // base64 string it came as, so its length is not matched against width and height by this test.
  const auto image = read_ok<AddImageSignatureRequest>(R"([1, 0, [0, 0, 10, 10], 2, 1, "AAAAAAAAAAA="])");
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.rgba_base64, "AAAAAAAAAAA=");
}

TEST(SignatureRecords, Refusals) {
  // The message gives the key as the page spells it, fontBase64, and not the C++ member
  // font_base64.
  EXPECT_EQ(read_error<OutlineTypedSignatureRequest>(R"({"text": "Ann"})"), "missing field `fontBase64`");
  EXPECT_EQ(read_error<OutlineTypedSignatureRequest>(R"(["AAAA"])"),
            "invalid length 1, expected struct OutlineTypedSignatureRequest with 2 elements");
  EXPECT_EQ(read_error<annot::VectorSignatureDto>(R"({"path": "M0 0 L1 1"})"), "missing field `aspect`");
  // The signature, in fourth place, is required, so three elements are too few. The number in the
  // message is the full field count, 7, and not the smallest accepted length, which is 4.
  EXPECT_EQ(read_error<AddVectorSignatureRequest>(R"([1, 0, [10, 10, 190, 70]])"),
            "invalid length 3, expected struct AddVectorSignatureRequest with 7 elements");
  // A record reads from an object or an array; a bare string is not taken for its first field,
  // even though path is a string.
  EXPECT_EQ(read_error<AddVectorSignatureRequest>(
                R"({"handle": 1, "pageIndex": 0, "rect": [0, 0, 1, 1], "signature": "M0 0"})"),
            "invalid type: string \"M0 0\", expected struct VectorSignatureDto");
  // Seven places exist and eight are sent. Surplus array elements are an error, so a longer
  // argument list is noticed rather than cut short.
  EXPECT_EQ(read_error<AddVectorSignatureRequest>(R"([1, 0, [0, 0, 1, 1], ["M0 0", 1], null, null, null, 5])"),
            "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(read_error<AddImageSignatureRequest>(R"([1, 0, [0, 0, 1, 1], 2, 1])"),
            "invalid length 5, expected struct AddImageSignatureRequest with 8 elements");
  // Both height and the pixel data are absent, but only the first missing field in order is named.
  EXPECT_EQ(read_error<AddImageSignatureRequest>(R"({"handle": 1, "pageIndex": 0, "rect": [0, 0, 1, 1], "width": 2})"),
            "missing field `height`");
}

TEST(SignatureRecords, Writing) {
  EXPECT_EQ(to_json_text(annot::VectorSignatureDto{"M0 0 L0.5 1 Z", 0.5f}), R"({"path":"M0 0 L0.5 1 Z","aspect":0.5})");
  // The second entry leaves its four optional texts unset, and each must still appear in the reply
  // as null. The two flags differ in the first entry, which would expose a swap between them.
  const std::vector<services::SignatureInfo> listed = {
      {"adbe.pkcs7.detached", "Approval", "Ann", "D:20240102030405Z", true, false},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
  };
  EXPECT_EQ(to_json_text(listed),
            R"([{"subFilter":"adbe.pkcs7.detached","reason":"Approval","name":"Ann","signingTime":"D:20240102030405Z",)"
            R"("byteRangeIsStructurallySound":true,"isVerified":false},)"
            R"({"subFilter":null,"reason":null,"name":null,"signingTime":null,)"
            R"("byteRangeIsStructurallySound":false,"isVerified":false}])");
}

TEST(XfdfRecords, ReadingAndWriting) {
  const auto out = read_ok<ExportXfdfRequest>(R"({"handle": 4, "outputPath": "/tmp/a.xfdf"})");
  EXPECT_EQ(out.output_path, "/tmp/a.xfdf");
  EXPECT_EQ(read_ok<ImportXfdfRequest>(R"([4, "/tmp/b.xfdf"])").input_path, "/tmp/b.xfdf");
  EXPECT_EQ(read_error<ImportXfdfRequest>(R"({"handle": 4})"), "missing field `inputPath`");
  EXPECT_EQ(read_error<ExportXfdfRequest>(R"({"handle": 4, "outputPath": "a\u0000b"})").substr(0, 13), "invalid value");
  EXPECT_EQ(to_json_text(XfdfExportResult{"/tmp/a.xfdf", 3}), R"({"path":"/tmp/a.xfdf","exported":3})");
  session::DocInfo info;
  info.handle = 9;
  info.page_count = 1;
  info.file_path = "/tmp/d.pdf";
  const std::string written = to_json_text(XfdfImportResult{info, 2, 1, 4});
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with this prefix.
  EXPECT_EQ(written.rfind(R"({"document":{"handle":9,)", 0), 0u) << written;
  // The leading brace closes the document object, which shows that the three counters stand beside
  // it and not inside. Their values 2, 1 and 4 all differ, so a mixed-up order would be seen.
  EXPECT_NE(written.find(R"(},"imported":2,"skipped":1,"outOfRange":4})"), std::string::npos) << written;
}

}  // namespace
