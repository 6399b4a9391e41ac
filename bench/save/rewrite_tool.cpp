// vellum-rewrite IN OUT: reads a file, loads it and writes it out in full, as `qpdf IN OUT` and
// `mutool clean IN OUT` do; the load-and-save benchmark runs it as a whole process beside them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "vellum/doc/model.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellum-rewrite IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto model = vellum::doc::doc_load(bytes);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().message().c_str());
    return 1;
  }
  auto saved = vellum::doc::doc_save_full(*model);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  return out ? 0 : 1;
}
