#pragma once
// What the session tests share: the fake engine (which counts, fails on request and checks that
// no session lock is held while it is called); a file store that fails on request; the
// process's one real engine; and small document helpers.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_engine.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/session/state.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::session::testing {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The one stand-in engine of the session's tests and the layers above (support/fake_engine.hpp).
using FakeEngine = testsupport::FakeEngine;

// The disk store, failing the next n reads or writes of working copies (whole or in place) on
// request; the user's files go to the disk store unchanged.
class FaultyStore final : public FileStore {
 public:
  std::atomic<int> failing_reads{0};
  std::atomic<int> failing_writes{0};
  std::expected<Bytes, SessionError> read_file(const fs::path& path) override;
  std::expected<void, SessionError> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) override;
  std::expected<void, SessionError> write_file_extending(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                         std::size_t unchanged) override;
  void remove_file(const fs::path& path) override { disk_.remove_file(path); }
  std::expected<void, std::error_code> write_user_file(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                       const fs::path& keep_folder) override {
    return disk_.write_user_file(target, bytes, keep_folder);
  }
  std::expected<fs::path, SessionError> create_user_file(const fs::path& folder, const std::string& name,
                                                         std::span<const std::uint8_t> bytes,
                                                         const fs::path& keep_folder) override {
    return disk_.create_user_file(folder, name, bytes, keep_folder);
  }

 private:
  DiskFileStore disk_;
};

// A session over a fake engine and a faulty store, its working copies under its own folder (a
// folder of its own under testsupport::working_parent() when the run names one).
struct FakeSession {
  TempDir dir;
  std::optional<TempDir> run;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  FaultyStore* store = nullptr;
  std::unique_ptr<SessionState> state;
  FakeSession();
  fs::path working_parent() const { return run ? run->path() : dir / "run"; }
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
// A file's permission bits (07777), not following a symbolic link.
unsigned mode_of(const fs::path& path);
// The pid of a process that has ended and been reaped.
pid_t ended_pid();

// An edit operation already in session errors, as the tests compose them.
using EditClosure = std::function<std::expected<void, SessionError>(doc::DocModel&)>;

// An edit that sets the Info entry key to a literal string.
EditClosure set_info(std::string key, std::string value);
// The Info entry key of a file's bytes, when it is a string.
std::optional<std::string> info_entry(const std::vector<std::uint8_t>& bytes, const std::string& key);

// A file whose Standard handler (R 6) seals only its embedded file: StmF and StrF Identity, the
// attachment note.txt holding sealed_attachment_text under an AES-256 crypt filter it names as
// its own and a FileAttachment annotation of its one page names; user password "secret", owner
// password "owner". The page reads "Potato salad".
inline constexpr std::string_view sealed_attachment_text = "the attachment's own words\n";
std::vector<std::uint8_t> sealed_attachment_pdf();

}  // namespace vellum::session::testing
