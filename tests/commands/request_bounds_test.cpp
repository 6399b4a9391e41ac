// Requests whose lists and texts pass their bounds: each is refused with the bound's sentence
// before any work, one past the bound as much as one a thousand times past it, and a driver with
// 1.5 GiB of address space answers the largest of them and goes on.

#include <gtest/gtest.h>

#include <string>

#include "commands_fixture.hpp"

namespace vellum::testsupport {
namespace {

using json = nlohmann::json;

constexpr std::uint64_t kDriverAddressSpace = std::uint64_t{3} << 29;  // 1.5 GiB

json listed_pages(std::size_t count) {
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(i % 2);
  return list;
}

json extract_args(std::uint64_t handle, const json& pages, const std::filesystem::path& out) {
  return {{"request", {{"handle", handle}, {"pageIndices", pages}, {"outputPath", out.string()}}}};
}
json search_args(std::uint64_t handle, const std::string& query) {
  return {{"request", {{"handle", handle}, {"query", query}, {"matchCase", false}, {"wholeWord", false}}}};
}
json watermark_args(std::uint64_t handle, const std::string& text, const json& pages = nullptr) {
  json request = {{"handle", handle},     {"text", text},   {"location", "full"},
                  {"orientationDeg", 45}, {"opacity", 0.5}, {"textScale", 1}};
  if (!pages.is_null()) request["pages"] = pages;
  return {{"request", request}};
}
json numbers_args(std::uint64_t handle, const std::string& prefix, const std::string& suffix,
                  const json& pages = nullptr) {
  json request = {{"handle", handle},    {"prefix", prefix}, {"suffix", suffix},
                  {"startAt", 1},        {"digits", 0},      {"anchor", "bottomRight"},
                  {"font", "helvetica"}, {"fontSize", 10},   {"color", {0, 0, 0}},
                  {"opacity", 1},        {"margin", 24}};
  if (!pages.is_null()) request["pages"] = pages;
  return {{"request", request}};
}

TEST_F(CommandsTest, RequestsPastTheirBoundsAreRefusedBeforeTheWork) {
  const std::uint64_t handle = handle_of(open(copy(kFourPages)));
  const auto out = folder / "extracted.pdf";
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"extract_pages_cmd", extract_args(handle, listed_pages(100'001), out),
       "cannot extract 100001 pages at once: at most 100000 pages are supported"},
      {"search_document_cmd", search_args(handle, std::string(1001, 'q')),
       "a search may be at most 1000 characters long; this one has 1001"},
      {"apply_watermark_cmd", watermark_args(handle, std::string(65, 'W')),
       "a watermark's text may have at most 64 characters; this one has 65"},
      {"apply_watermark_cmd", watermark_args(handle, "DRAFT", listed_pages(100'001)),
       "cannot mark 100001 pages at once: at most 100000 pages are supported"},
      {"number_pages_cmd", numbers_args(handle, std::string(65, 'p'), ""),
       "a page number's prefix may have at most 64 characters; this one has 65"},
      {"number_pages_cmd", numbers_args(handle, "", std::string(65, 's')),
       "a page number's suffix may have at most 64 characters; this one has 65"},
      {"number_pages_cmd", numbers_args(handle, "", "", listed_pages(100'001)),
       "cannot stamp 100001 pages at once: at most 100000 pages are supported"},
  };
  for (const Case& c : cases) {
    const json error = driver.err(c.command, c.args);
    ASSERT_EQ(error.size(), 1u) << c.command << " " << error.dump();
    EXPECT_EQ(error.begin().value(), c.error) << c.command;
  }
  EXPECT_FALSE(std::filesystem::exists(out));

  // At the bounds, each is done.
  // Characters, not bytes: 1000 of them in 2000 bytes are a search like any other.
  std::string accented;
  for (int i = 0; i < 1000; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(driver.ok("search_document_cmd", search_args(handle, accented))["truncated"], false);
  const json marked = driver.ok("apply_watermark_cmd", watermark_args(handle, std::string(64, 'W')));
  const json numbered =
      driver.ok("number_pages_cmd", numbers_args(handle_of(marked), std::string(64, 'p'), std::string(64, 's')));
  EXPECT_EQ(numbered["page_count"], 4);
  EXPECT_EQ(driver.ok("extract_pages_cmd", extract_args(handle_of(numbered), listed_pages(500), out))["page_count"],
            500);
}

// The sizes that took gigabytes: a list of a million pages to extract, a watermark of 10 MB. Each
// is refused and the driver goes on, within 1.5 GiB of address space. (A search of 100 MB took
// 1.7 GB too; the driver takes seconds to read a line that long, so the bound's own test above
// stands for it.)
TEST(RequestBounds, TheLargestRequestsTakeNoGigabytes) {
  if (!corpus_available()) GTEST_SKIP() << "the corpus is not available";
  TempDir folder;
  const auto file = folder / "four.pdf";
  std::filesystem::copy_file(corpus_dir() / kFourPages, file);
  DispatchProcess driver(kDriverAddressSpace);
  const std::uint64_t handle = handle_of(driver.ok("open_document", {{"path", file.string()}}));
  EXPECT_TRUE(
      driver.err("extract_pages_cmd", extract_args(handle, listed_pages(1'000'000), folder / "x.pdf")).contains("Doc"));
  EXPECT_TRUE(driver.err("apply_watermark_cmd", watermark_args(handle, std::string(10'000'000, 'W'))).contains("Doc"));
  // Still serving.
  EXPECT_EQ(driver.ok("search_document_cmd", search_args(handle, "the"))["truncated"], false);
}

}  // namespace
}  // namespace vellum::testsupport
