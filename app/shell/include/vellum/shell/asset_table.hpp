#pragma once
// The embedded web assets: every file of the page's build, Brotli-compressed, linked into the
// executable. The table is immutable and may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::shell {

struct AssetEntry {
  std::string_view path;  // begins with "/", relative to the build output folder
  std::size_t offset;     // of the Brotli stream inside the blob
  std::size_t size;
};

struct PageHashes {
  std::string_view page;  // "/index.html"
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by path, byte order
  const unsigned char* blob = nullptr;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of every script file
  std::span<const PageHashes> page_hashes;          // the inline scripts of each HTML page
};

// The stored (compressed) bytes of a path, or none when the path is not in the table.
std::optional<std::span<const unsigned char>> find_stored(const AssetTable& table, std::string_view path);

// The decompressed contents of a path; none when absent or when its stream does not decode.
std::optional<std::vector<unsigned char>> get_asset(const AssetTable& table, std::string_view path);

// The script hashes followed by the page's own inline-script hashes.
std::vector<std::string> csp_hashes(const AssetTable& table, std::string_view page);

struct ResolvedAsset {
  std::string path;  // the table path that answered
  std::vector<unsigned char> contents;
};

// Serves a request path of the app origin: one trailing "/" removed, percent-decoded, "" means
// "index.html"; then the path, path + ".html", path + "/index.html" and "/index.html" are tried.
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// The content type for a path, from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace vellum::shell
