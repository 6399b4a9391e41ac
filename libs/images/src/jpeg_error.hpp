#pragma once
// libjpeg reports a fatal error by calling error_exit, which must not return: ours jumps back
// to the setjmp of the call that started the work. Warnings are ignored.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vellum::images::detail {

struct JpegErrorManager {
  jpeg_error_mgr base{};
  std::jmp_buf jump{};
};

inline void jump_on_error(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

inline void ignore_message(j_common_ptr, int) {}

inline jpeg_error_mgr* install_error_manager(JpegErrorManager& manager) {
  jpeg_error_mgr* base = jpeg_std_error(&manager.base);
  base->error_exit = &jump_on_error;
  base->emit_message = &ignore_message;
  return base;
}

}  // namespace vellum::images::detail
