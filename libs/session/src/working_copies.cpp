// The private folder of working copies, their names, and the sweep of folders that sessions
// which ended abnormally left behind.

#include "vellum/session/working_copies.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "posix_file.hpp"
#include "vellum/session/file_store.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::session {

namespace {

constexpr std::string_view kFolderPrefix = "vellumcraft-";
constexpr std::size_t kMkdtempSuffix = 6;
// Keeps "vellumcraft-working-<pid>-<counter>-<stem>.pdf" and its ".vellumcraft-tmp-<n>" sibling
// below the 255 bytes a file name may have.
constexpr std::size_t kMaxStemBytes = 120;

std::string stem_text(const fs::path& opened) {
  std::string stem = opened.filename().empty() ? std::string() : path_text(opened.stem());
  if (stem.empty()) return "document";
  if (stem.size() <= kMaxStemBytes) return stem;
  std::size_t cut = 0;
  for (std::size_t pos = 0; pos < stem.size();) {
    util::next_code_point(stem, pos);
    if (pos > kMaxStemBytes) break;
    cut = pos;
  }
  return stem.substr(0, cut);
}

bool all_of(std::string_view text, bool (*accept)(char)) {
  for (char c : text)
    if (!accept(c)) return false;
  return !text.empty();
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_mkdtemp_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The pid of a folder named "vellumcraft-<pid>-XXXXXX", when the name has that form.
std::optional<pid_t> folder_pid(std::string_view name) {
  if (!name.starts_with(kFolderPrefix)) return std::nullopt;
  name.remove_prefix(kFolderPrefix.size());
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view pid = name.substr(0, dash);
  std::string_view suffix = name.substr(dash + 1);
  if (!all_of(pid, is_digit) || suffix.size() != kMkdtempSuffix || !all_of(suffix, is_mkdtemp_char))
    return std::nullopt;
  auto value = util::parse_u64(pid);
  if (!value || *value == 0 || *value > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
  return static_cast<pid_t>(*value);
}

}  // namespace

fs::path default_working_parent() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    fs::path folder(runtime);
    std::error_code error;
    if (folder.is_absolute() && fs::is_directory(folder, error)) return folder;
  }
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : temp;
}

fs::path default_spill_parent() {
  constexpr std::string_view kIdentifier = "com.vellumcraft.desktop";
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && fs::path(cache).is_absolute())
    return fs::path(cache) / kIdentifier;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / kIdentifier;
  return {};
}

bool is_out_of_room(std::error_code error) {
  return error == std::errc::no_space_on_device ||
         (error.category() == std::system_category() && error.value() == EDQUOT);
}

bool is_out_of_room(const SessionError& error) {
  const auto* code = error.lower<std::error_code>();
  return code && is_out_of_room(*code);
}

std::string working_copy_name(std::uint64_t pid, std::uint64_t counter, const fs::path& opened) {
  return "vellumcraft-working-" + util::format_uint(pid) + "-" + util::format_uint(counter) + "-" + stem_text(opened) +
         ".pdf";
}

WorkingCopies::WorkingCopies(fs::path parent, fs::path spill_parent)
    : parent_(std::move(parent)), spill_parent_(std::move(spill_parent)) {}

WorkingCopies::~WorkingCopies() {
  std::error_code ignored;
  if (spill_folder_) fs::remove_all(*spill_folder_, ignored);
  if (!folder_) return;
  // A record of an in-place save that could not put the user's file right holds the only
  // copy of its old bytes: the folder stays for the next start to try again.
  if (!recover_interrupted_saves(*folder_)) return;
  fs::remove_all(*folder_, ignored);
}

namespace {

std::expected<fs::path, SessionError> make_private_folder(const fs::path& parent) {
  std::string pattern =
      (parent / (std::string(kFolderPrefix) + util::format_uint(static_cast<std::uint64_t>(::getpid())) + "-XXXXXX"))
          .string();
  // mkdtemp makes the folder with mode 0700.
  if (!::mkdtemp(pattern.data())) return std::unexpected(SessionError::io(posix::last_error()));
  return fs::path(pattern);
}

}  // namespace

std::expected<fs::path, SessionError> WorkingCopies::folder() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (folder_) return *folder_;
  auto made = make_private_folder(parent_);
  if (!made) return made;
  folder_ = std::move(*made);
  return *folder_;
}

bool WorkingCopies::has_room_for(std::uint64_t size) {
  auto dir = folder();
  if (!dir) return true;
  struct statvfs info {};
  if (::statvfs(dir->c_str(), &info) != 0) return true;
  const std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return free >= size && free - size >= kRuntimeFolderMargin;
}

std::expected<std::optional<fs::path>, SessionError> WorkingCopies::spill_path(const fs::path& working) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (spill_parent_.empty() || working.filename().empty()) return std::nullopt;
  if (spill_folder_ && working.parent_path() == *spill_folder_) return std::nullopt;
  if (!spill_folder_) {
    // The parent is the user's alone: nobody else learns the names of the documents there.
    std::error_code error;
    fs::create_directories(spill_parent_.parent_path(), error);
    if (::mkdir(spill_parent_.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(SessionError::io(posix::last_error()));
    if (!posix::is_own_entry(spill_parent_, true))
      return std::unexpected(SessionError::io(std::make_error_code(std::errc::permission_denied)));
    auto made = make_private_folder(spill_parent_);
    if (!made) return std::unexpected(made.error());
    spill_folder_ = std::move(*made);
  }
  return *spill_folder_ / working.filename();
}

std::expected<fs::path, SessionError> WorkingCopies::next_path(const fs::path& opened) {
  static std::atomic<std::uint64_t> counter{0};
  auto dir = folder();
  if (!dir) return std::unexpected(dir.error());
  std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  return *dir / working_copy_name(static_cast<std::uint64_t>(::getpid()), n, opened);
}

std::size_t sweep_stale_working_folders(const fs::path& parent) {
  std::size_t removed = 0;
  // Read with the system's own calls and each name looked at before a path is made of it: the
  // sweep runs at every start, and where the folder is a shared temporary folder of a thousand
  // entries, making a path of each was more than half of it.
  struct Folder {
    DIR* dir;
    ~Folder() {
      if (dir) ::closedir(dir);
    }
  } folder{::opendir(parent.c_str())};
  if (!folder.dir) return 0;
  while (const dirent* entry = ::readdir(folder.dir)) {
    auto pid = folder_pid(entry->d_name);
    if (!pid) continue;
    const fs::path path = parent / entry->d_name;
    if (!posix::is_own_entry(path, true) || !posix::process_is_gone(*pid)) continue;
    // A save that session was making in place is put right before its old bytes go.
    if (!recover_interrupted_saves(path)) continue;
    std::error_code ignored;
    if (fs::remove_all(path, ignored) != static_cast<std::uintmax_t>(-1) && !ignored) ++removed;
  }
  return removed;
}

}  // namespace vellum::session
