#pragma once
// A PdfEngine for tests where the real engine is not the subject: every operation answers
// UnknownHandle unless the test gives it a body,.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"

namespace vellum::testsupport {

class FakeEngine final : public engine::PdfEngine {
 public:
  template <typename T>
  using Result = engine::EngineResult<T>;
  using Handle = engine::DocumentHandle;

  std::function<Result<std::vector<engine::CharBox>>(Handle, std::uint32_t)> on_char_boxes;
  std::function<Result<std::vector<char32_t>>(Handle, std::uint32_t)> on_page_chars;
  std::function<Result<std::vector<engine::SearchHit>>(Handle, const std::string&, bool, bool, std::size_t)>
      on_search_text;
  std::function<Result<std::vector<engine::FormFieldInfo>>(Handle)> on_list_form_fields;

  Result<Handle> open_path(const std::filesystem::path&) const override { return unknown(0); }
  void release_document(Handle) const override {}
  Result<std::uint32_t> page_count(Handle h) const override { return unknown(h); }
  Result<engine::RenderedPage> render_page(Handle h, std::uint32_t, std::uint32_t) const override {
    return unknown(h);
  }
  Result<engine::RenderedPage> render_page_uncached(Handle h, std::uint32_t, std::uint32_t) const override {
    return unknown(h);
  }
  Result<std::vector<engine::CharBox>> char_boxes(Handle h, std::uint32_t page) const override {
    return on_char_boxes ? on_char_boxes(h, page) : unknown(h);
  }
  Result<std::vector<char32_t>> page_chars(Handle h, std::uint32_t page) const override {
    return on_page_chars ? on_page_chars(h, page) : unknown(h);
  }
  Result<std::vector<engine::PageSize>> page_sizes(Handle h) const override { return unknown(h); }
  Result<std::vector<engine::SearchHit>> search_text(Handle h, const std::string& query, bool match_case,
                                                     bool whole_word, std::size_t limit) const override {
    return on_search_text ? on_search_text(h, query, match_case, whole_word, limit) : unknown(h);
  }
  Result<engine::PageLayout> page_layout(Handle h, std::uint32_t) const override { return unknown(h); }
  Result<Handle> open_bytes(std::vector<std::uint8_t>) const override { return unknown(0); }
  Result<Handle> open_bytes_with_password(std::vector<std::uint8_t>, const std::string&) const override {
    return unknown(0);
  }
  Result<std::vector<std::uint8_t>> save_to_bytes(Handle h) const override { return unknown(h); }
  Result<std::vector<engine::FormFieldInfo>> list_form_fields(Handle h) const override {
    return on_list_form_fields ? on_list_form_fields(h) : unknown(h);
  }
  Result<void> fill_form_fields(Handle h, const std::map<std::string, std::string>&) const override {
    return unknown(h);
  }

 private:
  static std::unexpected<engine::EngineError> unknown(Handle h) {
    return std::unexpected(engine::EngineError::unknown_handle(h));
  }
};

}  // namespace vellum::testsupport
