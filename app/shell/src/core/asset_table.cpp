/*
 * Turns a request path into the contents of an embedded file. resolve_asset normalises the path
 * and tries candidates through get_asset, which finds the compressed bytes by binary search and
 * decompresses them afresh on every call. Nothing is cached or changed, so calls do not depend on
 * each other. The lookup relies on the entries being sorted by path.
 */
#include "vellum/shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace vellum::shell {
namespace {

// Decodes the stream in pieces of up to 4096 bytes, since the decompressed size is not stored. The
// result counts only if the decoder reports success and has used all the input, so trailing bytes
// fail like a broken stream.
std::optional<std::vector<unsigned char>> brotli_decode(std::span<const unsigned char> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(stored.size());
  std::array<unsigned char, 4096> buffer{};
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder moves next_out past what it wrote, so only this round's bytes are appended.
    out.insert(out.end(), buffer.data(), next_out);
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT here means the stream was cut short.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes once, from left to right: "a%20b" gives "a b", and "%2541" gives "%41" and is not
// decoded again. A % without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::span<const unsigned char>> find_stored(const AssetTable& table, std::string_view path) {
  const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                                   [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  if (it == table.entries.end() || it->path != path) return std::nullopt;
  // A view into the blob, not a copy, so it is valid only as long as the blob.
  return std::span<const unsigned char>(table.blob + it->offset, it->size);
}

std::optional<std::vector<unsigned char>> get_asset(const AssetTable& table, std::string_view path) {
  const auto stored = find_stored(table, path);
  if (!stored) return std::nullopt;
  return brotli_decode(*stored);
}

// A page with no entry of its own gets the script file hashes alone.
std::vector<std::string> csp_hashes(const AssetTable& table, std::string_view page) {
  std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
  for (const auto& entry : table.page_hashes) {
    if (entry.page == page) hashes.insert(hashes.end(), entry.hashes.begin(), entry.hashes.end());
  }
  return hashes;
}

// For "/about/" the candidates are "/about", "/about.html", "/about/index.html" and "/index.html".
// An unknown path therefore answers with the index page, and none comes back only when that cannot
// be loaded either.
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  while (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  path.insert(0, "/");
  for (std::string candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    // The candidate is returned with the contents because it can differ from the request, as when
    // "/about" is answered by "/about.html".
    if (auto contents = get_asset(table, candidate)) return ResolvedAsset{candidate, std::move(*contents)};
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(path.substr(dot + 1));
  // Folds ASCII letters only, independent of the locale, so "LOGO.PNG" matches png.
  for (auto& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},         {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff2", "font/woff2"},     {"woff", "font/woff"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"map", "application/json"}, {"xml", "application/xml"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vellum::shell
