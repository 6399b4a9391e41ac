#include "vellum/annot/signatures.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::annot {
namespace {

namespace ts = vellum::testsupport;

TEST(ByteRange, SoundOnlyWhenItCoversTheFileButOneGap) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::array<std::int64_t, 4> range;
    bool sound;
  };
  for (const Case& c : {
           Case{{0, 100, 300, 9700}, true},
           Case{{0, 100, 100, 9900}, true},   // an empty gap
           Case{{0, 100, 300, 9699}, false},  // one byte short of the end
           Case{{0, 100, 300, 9701}, false},  // past it
           Case{{1, 100, 300, 9700}, false},  // not from byte 0
           Case{{0, 400, 300, 9700}, false},  // overlapping pieces
           Case{{0, -1, 300, 9700}, false},
           Case{{0, 100, -300, 10300}, false},
           Case{{0, kMax, 300, 9700}, false},
           Case{{0, 100, kMax, kMax}, false},  // the end overflows: no file is that long
           Case{{0, 100, 10000 - kMax, kMax}, false},
       }) {
    EXPECT_EQ(byte_range_is_sound(c.range, 10000), c.sound)
        << c.range[0] << " " << c.range[1] << " " << c.range[2] << " " << c.range[3];
  }
}

std::string file_with(const std::string& objects) {
  return "%PDF-1.7\n"
         "{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "{{object 2}} << /Type /Pages /Kids [] /Count 0 >> endobj\n" +
         objects + "{{xref}}trailer << /Size {{size}} /Root 1 0 R >>\n{{startxref}}\n%%EOF\n";
}

std::vector<SignatureDictInfo> scanned(const std::vector<std::uint8_t>& bytes) {
  auto list = scan_signature_dicts(bytes);
  EXPECT_TRUE(list) << list.error().message();
  return list.value_or(std::vector<SignatureDictInfo>{});
}

TEST(SignatureScan, ListsSignatureAndTimestampDictionariesInObjectOrder) {
  const auto bytes = ts::pdf_from_template(
      file_with("{{object 9}} << /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <00AB> >> endobj\n"
                "{{object 3}} << /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                "/Reason <FEFF00C4006E0064> /Name (J\xC3\xB6rg) /M (D:20240102030405Z) /ByteRange [0 10 20 30] "
                "/Contents (abc) >> endobj\n"
                "{{object 4}} << /Type (Sig) /Name (string type) >> endobj\n"
                "{{object 5}} << /Type /sig /Name (lower case) >> endobj\n"
                "{{object 6}} << /Type /Sig /Length ? >>\nstream\nx\nendstream endobj\n"
                "{{object 7}} << /Type 8 0 R >> endobj\n"
                "{{object 8}} /Sig endobj\n"
                "{{object 10}} << /Type /Sig /SubFilter /a#FFb /Reason 11 0 R /ByteRange [0 1.0 2 3] >> endobj\n"
                "{{object 11}} (indirect) endobj\n"));
  const std::vector<SignatureDictInfo> list = scanned(bytes);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].subfilter, "adbe.pkcs7.detached");
  EXPECT_EQ(list[0].reason, "\xC3\x84nd");
  EXPECT_EQ(list[0].name, "J\xC3\xB6rg");
  EXPECT_EQ(list[0].signing_time, "D:20240102030405Z");
  EXPECT_EQ(list[0].byte_range, (std::array<std::int64_t, 4>{0, 10, 20, 30}));
  EXPECT_EQ(list[0].contents_len, 3u);
  EXPECT_FALSE(list[0].byte_range_sound);  // the file is longer than 50 bytes
  EXPECT_EQ(list[1].subfilter, "ETSI.RFC3161");
  EXPECT_EQ(list[1].contents_len, 2u);
  EXPECT_EQ(list[1].reason, std::nullopt);
  // A name's bad UTF-8 shows as U+FFFD; a reference is no string; a real is no integer.
  EXPECT_EQ(list[2].subfilter,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(list[2].reason, std::nullopt);
  EXPECT_EQ(list[2].byte_range, std::nullopt);
  EXPECT_FALSE(list[2].byte_range_sound);
}

// A document read lazily lists what the whole file's read lists, judged against the same length,
// and the objects it had not read stay unread.
TEST(SignatureScan, ADocumentReadLazilyListsTheSameAndReadsNothing) {
  const auto bytes = ts::pdf_from_template(
      file_with("{{object 3}} << /Type /Sig /SubFilter /adbe.pkcs7.detached /Name (A) /ByteRange [0 10 20 30] "
                "/Contents <00AB> >> endobj\n"
                "{{object 4}} << /Type /Annot /Subtype /Widget /FT /Sig /V 3 0 R >> endobj\n"
                "{{object 5}} << /Type /DocTimeStamp /Reason <FEFF0041> >> endobj\n"));
  auto model = doc::doc_load(bytes);
  ASSERT_TRUE(model) << model.error().message();
  const std::vector<SignatureDictInfo> whole = scanned(bytes);
  const std::vector<SignatureDictInfo> lazy = scan_signature_dicts(model->document, bytes.size());
  ASSERT_EQ(lazy.size(), 2u);
  EXPECT_EQ(lazy, whole);
  EXPECT_EQ(lazy[1].reason, "A");
  for (std::uint32_t number = 3; number <= 5; ++number)
    EXPECT_FALSE(model->document.objects.is_read(pdf::ObjectRef{number, 0})) << number;
}

TEST(SignatureScan, AFileWithoutSignaturesListsNone) { EXPECT_TRUE(scanned(ts::simple_pdf(2)).empty()); }

TEST(SignatureScan, AnUnreadableFileIsALoadError) {
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'f'};
  auto list = scan_signature_dicts(junk);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message().rfind("failed to load PDF: ", 0), 0u) << list.error().message();
}

// The signed range of a signature covering the whole file (its gap the Contents string), sound as
// written and unsound once an update is appended.
TEST(SignatureScan, AnAppendedUpdateLeavesTheRangeShortOfTheEnd) {
  // Lay the file out once to learn where Contents lies and how long the file is, then fill the
  // ByteRange in with numbers of the same width.
  auto layout = [](const std::string& range) {
    return file_with("{{object 3}} << /Type /Sig /ByteRange [" + range + "] /Contents <0000000000> >> endobj\n");
  };
  const std::string placeholder = "0000000000 0000000000 0000000000 0000000000";
  const auto draft = ts::pdf_from_template(layout(placeholder));
  const std::string text(draft.begin(), draft.end());
  const std::size_t gap_start = text.find("<0000000000>");
  const std::size_t gap_end = gap_start + 12;
  auto padded = [](std::size_t v) {
    std::string s = std::to_string(v);
    return std::string(10 - s.size(), '0') + s;
  };
  const std::string range =
      padded(0) + " " + padded(gap_start) + " " + padded(gap_end) + " " + padded(draft.size() - gap_end);
  const auto signed_file = ts::pdf_from_template(layout(range));
  ASSERT_EQ(signed_file.size(), draft.size());
  const auto before = scanned(signed_file);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_TRUE(before[0].byte_range_sound);

  std::vector<std::uint8_t> updated = signed_file;
  const std::string update = "\n4 0 obj\n<< /Changed true >>\nendobj\n";
  updated.insert(updated.end(), update.begin(), update.end());
  const auto after = scanned(updated);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(after[0].byte_range_sound);
}

}  // namespace
}  // namespace vellum::annot
