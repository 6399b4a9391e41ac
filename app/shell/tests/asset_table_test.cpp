/*
 * Checks asset lookup against small tables built in memory. A fixture compresses each file, joins
 * the results into one blob and records where each begins; the tests then ask for paths and
 * compare the decoded contents or the path that answered. They cover the order of fallbacks,
 * streams that do not decode, the hashes listed for a page, and the content type chosen from a
 * path.
 */
#include "vellum/shell/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vellum::shell {
namespace {

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  // Goes in as the room available and comes out as the bytes written, which is what the buffer is
  // then cut to.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A table built the way the build step builds it: sorted paths over one blob.
struct Fixture {
  // The table points into the fixture's own members, so a fixture must stay where it was built: in
  // a copy, table.blob would still point at the first one's bytes.
  explicit Fixture(const std::map<std::string, std::string>& files, std::string broken = {}) {
    // std::map iterates in key order, which gives the sorted paths.
    for (const auto& [path, contents] : files) {
      // Three bytes of the stream are kept for the broken path, so its entry exists but decoding
      // ends early.
      std::string stored = path == broken ? brotli(contents).substr(0, 3) : brotli(contents);
      paths.push_back(path);
      // Taken before the append, so the blob's size is this file's start: the first file is at 0,
      // the second at the first one's stored size.
      offsets.push_back({blob.size(), stored.size()});
      blob += stored;
    }
    // A second loop, because push_back may move the strings while paths still grows. The blob's
    // address is likewise taken only after its last append.
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], offsets[i].first, offsets[i].second});
    table.entries = entries;
    table.blob = reinterpret_cast<const unsigned char*>(blob.data());
    table.script_hashes = scripts;
    table.page_hashes = pages;
  }
  std::vector<std::string> paths;
  std::vector<std::pair<std::size_t, std::size_t>> offsets;
  std::string blob;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> scripts = {"'sha256-s1'", "'sha256-s2'"};
  std::vector<std::string_view> index_hashes = {"'sha256-inline'"};
  // Members are initialized in the order they are declared, so index_hashes must stay above this
  // line.
  std::vector<PageHashes> pages = {{"/index.html", index_hashes}};
  AssetTable table;
};

// A missing asset becomes a marker text, so a failed comparison prints it instead of reading an
// empty optional.
std::string text_of(const std::optional<ResolvedAsset>& asset) {
  return asset ? std::string(asset->contents.begin(), asset->contents.end()) : "<none>";
}

// The last file is a long run of one letter that compresses to very little, so its decoded size is
// far beyond its stored size.
const std::map<std::string, std::string> kFiles = {
    {"/index.html", "<!doctype html>entry"},
    {"/app/version.json", "{\"version\":\"1.0.2\"}"},
    {"/about.html", "about"},
    {"/docs/index.html", "docs"},
    {"/fonts/A b.woff2", "font"},
    {"/ocr/eng.traineddata", std::string(100000, 'x')},
};

}  // namespace

TEST(AssetTable, ResolvesThroughTheFallbackChain) {
  Fixture fixture(kFiles);
  const auto& table = fixture.table;
  EXPECT_EQ(text_of(resolve_asset(table, "/index.html")), "<!doctype html>entry");
  EXPECT_EQ(text_of(resolve_asset(table, "index.html")), "<!doctype html>entry");
  EXPECT_EQ(text_of(resolve_asset(table, "")), "<!doctype html>entry");
  EXPECT_EQ(text_of(resolve_asset(table, "/")), "<!doctype html>entry");
  EXPECT_EQ(text_of(resolve_asset(table, "/app/version.json")), "{\"version\":\"1.0.2\"}");
  // From here the request is not a stored path as it stands: "/about" finds "/about.html",
  // "/docs/" finds "/docs/index.html", and "%20" is decoded to a space.
  EXPECT_EQ(text_of(resolve_asset(table, "/about")), "about");
  EXPECT_EQ(text_of(resolve_asset(table, "/docs/")), "docs");
  EXPECT_EQ(text_of(resolve_asset(table, "/fonts/A%20b.woff2")), "font");
  EXPECT_EQ(text_of(resolve_asset(table, "/ocr/eng.traineddata")), std::string(100000, 'x'));
  // Case is not folded, folders are not entries: the entry page answers.
  EXPECT_EQ(resolve_asset(table, "/INDEX.HTML")->path, "/index.html");
  EXPECT_EQ(resolve_asset(table, "/ocr")->path, "/index.html");
  EXPECT_EQ(resolve_asset(table, "/nothing/here")->path, "/index.html");
}

TEST(AssetTable, AStreamThatDoesNotDecodeCountsAsAbsent) {
  Fixture fixture(kFiles, "/about.html");
  // get_asset has no fallback, so the broken stream shows as absent; resolve_asset goes on to the
  // entry page.
  EXPECT_FALSE(get_asset(fixture.table, "/about.html").has_value());
  EXPECT_EQ(resolve_asset(fixture.table, "/about.html")->path, "/index.html");

  // Without "/index.html" the chain has nothing to end on, so an unknown path gives no asset at
  // all.
  Fixture no_entry(std::map<std::string, std::string>{{"/about.html", "about"}});
  EXPECT_FALSE(resolve_asset(no_entry.table, "/missing").has_value());
}

TEST(AssetTable, PageHashesFollowTheScriptHashes) {
  Fixture fixture(kFiles);
  EXPECT_EQ(csp_hashes(fixture.table, "/index.html"),
            (std::vector<std::string>{"'sha256-s1'", "'sha256-s2'", "'sha256-inline'"}));
  // This page has no hashes of its own, so only the shared script hashes come back.
  EXPECT_EQ(csp_hashes(fixture.table, "/about.html"), (std::vector<std::string>{"'sha256-s1'", "'sha256-s2'"}));
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  // The last cases mark the edges: no extension, a dot that belongs to a folder name, and an
  // upper-case extension, which is folded here although paths are not.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/app/immutable/entry/start.js", "text/javascript"},
      {"/a.mjs", "text/javascript"},
      {"/app/immutable/assets/0.css", "text/css"},
      {"/app/version.json", "application/json"},
      {"/icons/x.svg", "image/svg+xml"},
      {"/favicon.png", "image/png"},
      {"/fonts/Geist-Bold.woff2", "font/woff2"},
      {"/fonts/signature/Caveat-Regular.ttf", "font/ttf"},
      {"/fonts/signature/OFL.txt", "text/plain"},
      {"/ocr/tesseract-core.wasm", "application/wasm"},
      {"/ocr/eng.traineddata", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/UPPER.JS", "text/javascript"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace vellum::shell
