// vellum-render-tile FILE PAGE WIDTH OUT: renders one page with the real engine, the way the
// tile scheme asks for it, and writes the raw RGBA bytes to OUT. Prints "WIDTH HEIGHT" of the
// bitmap on standard output. The end-to-end tests compare the tile the application serves
// with this, byte for byte.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string_view>

#include "vellum/engine/engine.hpp"

namespace {

bool parse_u32(std::string_view text, std::uint32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

int fail(const std::string& message) {
  std::cerr << "vellum-render-tile: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: vellum-render-tile FILE PAGE WIDTH OUT");
  std::uint32_t page = 0;
  std::uint32_t width = 0;
  if (!parse_u32(argv[2], page) || !parse_u32(argv[3], width)) return fail("PAGE and WIDTH must be whole numbers");

  auto engine = vellum::engine::spawn_engine_thread(vellum::engine::locate_pdfium_folder());
  if (!engine) return fail(engine.error().message());
  auto handle = engine->open_path(argv[1]);
  if (!handle) return fail(handle.error().message());
  auto bitmap = engine->request_render_cached(*handle, page, width);
  if (!bitmap) return fail(bitmap.error().message());

  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>((*bitmap)->pixels.data()),
            static_cast<std::streamsize>((*bitmap)->pixels.size()));
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[4]);
  std::cout << (*bitmap)->width << ' ' << (*bitmap)->height << '\n';
  engine->release_document(*handle);
  return 0;
}
