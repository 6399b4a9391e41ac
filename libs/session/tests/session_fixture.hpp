#pragma once
// What the session tests share: a fake engine that counts, fails on request and checks that no
// session lock is held while it is called; a file store that fails on request; the process's one
// real engine; and small document helpers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::session::testing {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Opens anything the document layer can load; answers page counts and MediaBox sizes.
class FakeEngine final : public engine::PdfEngine {
 public:
  // From now on every call checks, from another thread, that "docs" and "history" are free.
  void watch_locks(SessionState* state) { watched_ = state; }
  std::vector<std::string> lock_violations() const;

  mutable std::atomic<int> failing_open_paths{0};  // the next n open_path calls fail
  mutable std::atomic<int> failing_open_bytes{0};  // the next n open_bytes calls fail
  std::atomic<bool> opens_anything{false};         // as Pdfium, which opens more than the model loads
  std::atomic<int> extra_pages{0};  // pages found beyond the model's, as Pdfium finds in some damaged files
  std::size_t open_count() const;          // documents open now
  bool is_open(engine::DocumentHandle handle) const;

  engine::EngineResult<engine::DocumentHandle> open_path(const fs::path& path) const override;
  void release_document(engine::DocumentHandle handle) const override;
  engine::EngineResult<std::uint32_t> page_count(engine::DocumentHandle handle) const override;
  engine::EngineResult<engine::RenderedPage> render_page(engine::DocumentHandle, std::uint32_t,
                                                         std::uint32_t) const override;
  engine::EngineResult<engine::RenderedPage> render_page_uncached(engine::DocumentHandle, std::uint32_t,
                                                                  std::uint32_t) const override;
  engine::EngineResult<std::vector<engine::CharBox>> char_boxes(engine::DocumentHandle, std::uint32_t) const override;
  engine::EngineResult<std::vector<char32_t>> page_chars(engine::DocumentHandle, std::uint32_t) const override;
  engine::EngineResult<std::vector<engine::PageSize>> page_sizes(engine::DocumentHandle handle) const override;
  engine::EngineResult<std::vector<engine::SearchHit>> search_text(engine::DocumentHandle, const std::string&, bool,
                                                                   bool, std::size_t) const override;
  engine::EngineResult<engine::PageLayout> page_layout(engine::DocumentHandle, std::uint32_t) const override;
  engine::EngineResult<engine::DocumentHandle> open_bytes(std::vector<std::uint8_t> bytes) const override;
  engine::EngineResult<engine::DocumentHandle> open_bytes_with_password(std::vector<std::uint8_t> bytes,
                                                                        const std::string&) const override;
  engine::EngineResult<std::vector<std::uint8_t>> save_to_bytes(engine::DocumentHandle handle) const override;
  engine::EngineResult<std::vector<engine::FormFieldInfo>> list_form_fields(engine::DocumentHandle) const override;
  engine::EngineResult<void> fill_form_fields(engine::DocumentHandle,
                                              const std::map<std::string, std::string>&) const override;

 private:
  struct Document {
    std::vector<std::uint8_t> bytes;
    std::vector<engine::PageSize> sizes;
  };
  void check_locks(const char* operation) const;
  engine::EngineResult<engine::DocumentHandle> open(std::vector<std::uint8_t> bytes) const;
  engine::EngineResult<const Document*> find(engine::DocumentHandle handle) const;

  SessionState* watched_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::map<engine::DocumentHandle, Document> documents_;
  mutable engine::DocumentHandle next_handle_ = 1;
  mutable std::vector<std::string> violations_;
};

// The disk store, failing the next n reads or writes of working copies on request; the user's
// files go to the disk store unchanged.
class FaultyStore final : public FileStore {
 public:
  std::atomic<int> failing_reads{0};
  std::atomic<int> failing_writes{0};
  std::expected<Bytes, SessionError> read_file(const fs::path& path) override;
  std::expected<void, SessionError> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override;
  void remove_file(const fs::path& path) override { disk_.remove_file(path); }
  std::expected<void, std::error_code> write_user_file(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                       const fs::path& keep_folder) override {
    return disk_.write_user_file(target, bytes, keep_folder);
  }
  std::expected<fs::path, SessionError> create_user_file(const fs::path& folder, const std::string& name,
                                                         std::span<const std::uint8_t> bytes) override {
    return disk_.create_user_file(folder, name, bytes);
  }

 private:
  DiskFileStore disk_;
};

// A session over a fake engine and a faulty store, its working copies under its own folder.
struct FakeSession {
  TempDir dir;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  FaultyStore* store = nullptr;
  std::unique_ptr<SessionState> state;
  FakeSession();
  fs::path working_parent() const { return dir / "run"; }
  // Writes a document of page_count pages into dir and opens it.
  DocInfo open_pages(int page_count, const std::string& name = "doc.pdf");
};

// The process's one real engine (Pdfium binds once per process).
std::shared_ptr<const engine::PdfEngine> real_engine();

// The working copy of an open document.
fs::path working_path_of(SessionState& state, Handle handle);
// The files in a folder, recursively.
std::vector<fs::path> files_in(const fs::path& folder);
std::string read_text_of(const fs::path& file);

// An edit that sets the Info entry key to a literal string.
EditClosure set_info(std::string key, std::string value);
// The Info entry key of a file's bytes, when it is a string.
std::optional<std::string> info_entry(const std::vector<std::uint8_t>& bytes, const std::string& key);

}  // namespace vellum::session::testing
