/*
 * Checks the archive writer from two sides. One-entry archives are read field by field at fixed
 * byte offsets, and a four-entry sample is handed to unzip, zipinfo and Python, which must be
 * installed where the tests run. Further tests cover the rules for names and the promise that
 * equal input gives equal bytes.
 */
#include "vellum/zip/zip.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::zip {
namespace {

using testsupport::run_command;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The top byte is widened to unsigned before its shift, since a promoted int could not hold a set
// bit 31. The bytes 50 4B 03 04 read as 0x04034B50.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16_at(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// EXPECT does not stop a test, so a failed finish is recorded here and answered with an empty
// vector.
Bytes finished(ZipWriter&& writer) {
  auto bytes = zip_finish(std::move(writer));
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes{};
}

// A small archive of the shapes the office writers make: deflated XML, a stored picture, a
// UTF-8 name.
Bytes sample_archive() {
  ZipWriter writer;
  std::string xml = "<?xml version=\"1.0\"?>\n<a>";
  for (int i = 0; i < 500; ++i) xml += "<b>repeated text</b>";
  xml += "</a>";
  EXPECT_TRUE(zip_add_entry(writer, "[Content_Types].xml", xml, true));
  Bytes picture(3000);
  // A fixed pattern of values 0 to 250, starting 0, 138, 25, so the picture has the same bytes on
  // each run.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  EXPECT_TRUE(zip_add_entry(writer, "word/media/image1.png", picture, false));
  EXPECT_TRUE(zip_add_entry(writer, "word/\xC3\xA9t\xC3\xA9.xml", std::string_view("<x/>"), true));
  EXPECT_TRUE(zip_add_entry(writer, "empty.txt", std::string_view(), true));
  return finished(std::move(writer));
}

// With no entries the directory is empty, and just the 22 bytes of the end record are left, all
// its counts, sizes and offsets 0.
TEST(Zip, EmptyArchiveIsTheEndRecordAlone) {
  Bytes bytes = finished(ZipWriter{});
  const Bytes expected{0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

TEST(Zip, StoredAndDeflatedEntriesHaveTheirSizesAndCrc) {
  struct Case {
    const char* what;
    std::string data;
    bool deflate;
    std::uint32_t compressed;  // 0: equal to the data's size
    std::uint32_t crc;
  };
  // CRC-32 of "hello" is 0x3610A686; an empty finished raw deflate stream is the two bytes 03 00.
  for (const Case& c : {Case{"stored", "hello", false, 5, 0x3610A686}, Case{"empty stored", "", false, 0, 0},
                        Case{"empty deflated", "", true, 2, 0}}) {
    ZipWriter writer;
    ASSERT_TRUE(zip_add_entry(writer, "a.txt", std::string_view(c.data), c.deflate)) << c.what;
    Bytes bytes = finished(std::move(writer));
    // The offsets follow the 30-byte local header: signature at 0, version 4, flags 6, method 8,
    // time 10, date 12, CRC 14, compressed size 18 and full size 22. The name starts at 30, and
    // "a.txt" takes five bytes, so data starts at 35.
    EXPECT_EQ(u32_at(bytes, 0), 0x04034B50u) << c.what;
    EXPECT_EQ(u16_at(bytes, 4), 20) << c.what;
    EXPECT_EQ(u16_at(bytes, 6), 0x0800) << c.what;
    EXPECT_EQ(u16_at(bytes, 8), c.deflate ? 8 : 0) << c.what;
    EXPECT_EQ(u16_at(bytes, 10), 0) << c.what;
    EXPECT_EQ(u16_at(bytes, 12), 0x0021) << c.what;
    EXPECT_EQ(u32_at(bytes, 14), c.crc) << c.what;
    EXPECT_EQ(u32_at(bytes, 18), c.compressed) << c.what;
    EXPECT_EQ(u32_at(bytes, 22), c.data.size()) << c.what;
    if (!c.deflate) {
      EXPECT_EQ(std::string(bytes.begin() + 35, bytes.begin() + 35 + c.data.size()), c.data) << c.what;
    }
    // One central record (46 + 5 bytes) and the end record follow the entry.
    const std::size_t directory = 30 + 5 + c.compressed;
    // For the stored "hello" the directory starts at 30 + 5 + 5 = 40 and the archive is 40 + 46 +
    // 5 + 22 = 113 bytes long.
    EXPECT_EQ(u32_at(bytes, directory), 0x02014B50u) << c.what;
    EXPECT_EQ(bytes.size(), directory + 46 + 5 + 22) << c.what;
    // The end record closes with the directory's size, its start and a two-byte comment length,
    // hence 10 and 6 bytes back from the end.
    EXPECT_EQ(u32_at(bytes, bytes.size() - 6), directory) << c.what;
    EXPECT_EQ(u32_at(bytes, bytes.size() - 10), 46u + 5u) << c.what;
  }
}

TEST(Zip, NamesAreUniqueByteForByteAndLimitedInLength) {
  ZipWriter writer;
  ASSERT_TRUE(zip_add_entry(writer, "Sheet.xml", std::string_view("1"), true));
  // Names that differ just in case are two entries; the comparison is by bytes.
  ASSERT_TRUE(zip_add_entry(writer, "sheet.xml", std::string_view("2"), true));
  auto twice = zip_add_entry(writer, "Sheet.xml", std::string_view("3"), true);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "two files in one ZIP archive would both be named Sheet.xml");

  ZipWriter names;
  // 65,535 is the largest length the 16-bit field can hold, so this name passes and one byte more
  // is refused.
  EXPECT_TRUE(zip_add_entry(names, std::string(65535, 'n'), std::string_view("x"), false));
  auto long_name = zip_add_entry(names, std::string(65536, 'm'), std::string_view("x"), false);
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().message(), "ZIP entry name is too long (65536 bytes)");
  EXPECT_EQ(ZipError{ZipError::Kind::TooLarge}.message(), "ZIP archive is too large without ZIP64");
}

TEST(Zip, SameEntriesGiveIdenticalArchives) { EXPECT_EQ(sample_archive(), sample_archive()); }

TEST(Zip, ArchiveToolsReadEveryEntryBack) {
  TempDir dir;
  const auto file = dir / "sample.zip";
  testsupport::write_bytes(file, sample_archive());
  // unzip -t unpacks each entry and compares its CRC, without writing files.
  auto tested = run_command({"unzip", "-t", file.string()});
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;

  // zipinfo -v describes every entry in central-directory order: the picture stored, the rest
  // deflated, all stamped 1980-01-01 00:00.
  auto listed = run_command({"zipinfo", "-v", file.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::vector<std::string> methods, stamps;
  // Each line is taken from just after a newline, so the first line of the output is not looked
  // at. The step past the found newline keeps the search from finding it again.
  for (std::size_t at = 0; (at = listed.out.find("\n", at)) != std::string::npos; ++at) {
    const std::size_t end = listed.out.find('\n', at + 1);
    const std::string line = listed.out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    // Gives the text after the label without its leading blanks, or an empty string when the line
    // lacks the label.
    auto value = [&](const char* label) {
      const std::size_t pos = line.find(label);
      if (pos == std::string::npos) return std::string();
      const std::size_t first = line.find_first_not_of(' ', pos + std::string(label).size());
      return first == std::string::npos ? std::string() : line.substr(first);
    };
    if (auto method = value("compression method:"); !method.empty()) methods.push_back(method);
    if (auto stamp = value("file last modified on (DOS date/time):"); !stamp.empty()) stamps.push_back(stamp);
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"deflated", "none (stored)", "deflated", "deflated"}));
  EXPECT_EQ(stamps, std::vector<std::string>(4, "1980 Jan 1 00:00:00"));

  // Python's reader (independent of ours) sees the UTF-8 flag on every entry and the same bytes.
  const char* script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.flag_bits & 0x800, i.date_time, len(z.read(i.filename)))
)";
  auto read = run_command({"/usr/bin/python3", "-c", script, file.string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  // 2048 is the UTF-8 flag 0x800. The first length is 25 bytes of opening, 500 times 20 bytes of
  // repeated text and 4 bytes of closing tag: 10029.
  EXPECT_EQ(read.out,
            "[Content_Types].xml 2048 (1980, 1, 1, 0, 0, 0) 10029\n"
            "word/media/image1.png 2048 (1980, 1, 1, 0, 0, 0) 3000\n"
            "word/\xC3\xA9t\xC3\xA9.xml 2048 (1980, 1, 1, 0, 0, 0) 4\n"
            "empty.txt 2048 (1980, 1, 1, 0, 0, 0) 0\n");
}

}  // namespace
}  // namespace vellum::zip
