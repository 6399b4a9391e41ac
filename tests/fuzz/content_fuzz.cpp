// Fuzz harness: content bytes parsed, encoded and parsed again.
//
// Content that parses encodes to bytes that parse to the same operations, and encoding those
// gives the same bytes again.
//
// Seeds: besides the corpus folders libFuzzer is given, -vellum_pdf_seeds=FOLDER adds the
// page contents of every PDF under FOLDER (each cut to its first 16 KiB at a line end) to the
// first corpus folder, so the run starts from real content.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/reader.hpp"

namespace {

using namespace vellum;
namespace fs = std::filesystem;

constexpr std::size_t kSeedCut = 16 * 1024;
constexpr std::uintmax_t kLargestSeedFile = 8 * 1024 * 1024;

pdf::Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return pdf::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page's content: its streams decoded and joined.
pdf::Bytes page_content(const pdf::Document& doc, pdf::ObjectRef page) {
  pdf::Bytes joined;
  const pdf::Object* object = doc.find(page);
  const pdf::Object* contents = object && object->as_dict() ? object->as_dict()->get("Contents") : nullptr;
  if (!contents) return joined;
  const pdf::Object& resolved = doc.resolve(*contents);
  std::vector<pdf::Object> parts = resolved.as_array() ? *resolved.as_array() : std::vector<pdf::Object>{*contents};
  for (const pdf::Object& part : parts) {
    const pdf::Object& target = doc.resolve(part);
    if (!target.as_stream()) continue;
    auto data = pdf::decode_stream(doc, *target.as_stream());
    if (!data) continue;
    joined.insert(joined.end(), data->begin(), data->end());
    joined.push_back('\n');
  }
  return joined;
}

void write_seeds(const fs::path& pdfs, const fs::path& into) {
  std::size_t written = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(pdfs, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != ".pdf" || it->file_size() > kLargestSeedFile) continue;
    auto doc = pdf::read_document(read_file(it->path()));
    if (!doc) continue;
    for (pdf::ObjectRef page : pdf::page_list(*doc)) {
      pdf::Bytes content = page_content(*doc, page);
      if (content.size() > kSeedCut) {
        auto cut = std::find(content.begin() + kSeedCut, content.end(), '\n');
        content.erase(cut, content.end());
      }
      if (content.empty()) continue;
      std::ofstream out(into / ("page-content-" + std::to_string(++written)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
  }
  std::fprintf(stderr, "content harness: %zu page contents from %s\n", written, pdfs.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  constexpr std::string_view kFlag = "-vellum_pdf_seeds=";
  std::vector<char*> kept;
  std::string pdfs;
  for (int i = 0; i < *argc; ++i) {
    std::string_view arg = (*argv)[i];
    if (arg.starts_with(kFlag))
      pdfs = arg.substr(kFlag.size());
    else
      kept.push_back((*argv)[i]);
  }
  if (pdfs.empty()) return 0;
  // The first argument that is not a flag is the corpus folder libFuzzer writes to.
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (kept[i][0] == '-' || !fs::is_directory(kept[i])) continue;
    write_seeds(pdfs, kept[i]);
    break;
  }
  for (std::size_t i = 0; i < kept.size(); ++i) (*argv)[i] = kept[i];
  (*argv)[kept.size()] = nullptr;
  *argc = static_cast<int>(kept.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = pdf::parse_content(std::span(data, size));
  if (!first) return 0;
  const pdf::Bytes encoded = pdf::encode_content(*first);
  auto second = pdf::parse_content(encoded);
  if (!second) fuzz::broken("encoded content does not parse: " + second.error().message());
  if (*second != *first) fuzz::broken("encoded content parses to other operations");
  if (pdf::encode_content(*second) != encoded) fuzz::broken("encoding is not stable");
  return 0;
}
