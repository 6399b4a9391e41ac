/*
 * Replaces entries of the application folder with those of a tar.gz package in three stages:
 * unpack fills a staging folder, check_tree tests the result and flushes it to the disk, and
 * move_in swaps the top-level entries in by rename. The folder's existing entries are left alone
 * until the last stage. Two TempFolder objects, one for the staged files and one for the replaced
 * ones, delete their folders when they go out of scope. move_in notes its progress in Move
 * records, which roll_back reads to undo a swap that stopped partway.
 */
#include "updater/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vellum::shell::updater {
namespace {

namespace fs = std::filesystem;

UpdateError install_error(std::string detail) { return {UpdateError::Kind::Install, std::move(detail)}; }

// Must be called before anything else that can change errno.
std::string errno_text() { return std::generic_category().message(errno); }

// libarchive can return null when it has no text, and a std::string cannot be built from null.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// A folder of the application folder's own, removed with what is left in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(fs::path path) : path_(std::move(path)) {}
  ~TempFolder() {
    if (path_.empty()) return;
    // The error_code overload keeps a failed removal from throwing out of the destructor; what
    // could not be removed stays on the disk.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  // Emptying the path makes the destructor return early, so the folder outlives the object.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

std::expected<std::unique_ptr<TempFolder>, UpdateError> make_folder(const fs::path& app_folder,
                                                                    std::string_view prefix) {
  std::string pattern = (app_folder / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the real name over the six X characters in `pattern`, so the string names the
  // new folder afterwards.
  if (::mkdtemp(pattern.data()) != nullptr) return std::make_unique<TempFolder>(fs::path(pattern));
  // Missing permission and a read-only file system get their own kind; other causes, such as a
  // full disk, count as a failed install.
  if (errno == EACCES || errno == EPERM || errno == EROFS) {
    return std::unexpected(UpdateError{UpdateError::Kind::NotWritable, app_folder.string()});
  }
  return std::unexpected(install_error("cannot make a folder in " + app_folder.string() + ": " + errno_text()));
}

// The entry's name relative to the package root ("./" parts and empty parts dropped), or the
// refusal. Nothing (and no refusal) for the root itself.
std::expected<std::optional<fs::path>, UpdateError> relative_name(const char* name) {
  if (name == nullptr || *name == '\0')
    return std::unexpected(install_error("the package holds an entry without a name"));
  const std::string_view text(name);
  if (text.front() == '/')
    return std::unexpected(install_error("the package holds an absolute name: " + std::string(text)));
  fs::path relative;
  std::string_view rest = text;
  // Rebuilds the name part by part: "./lib//a.so" becomes "lib/a.so" and "./" becomes empty.
  // "lib/../a" is refused although it would stay inside. Whole parts are compared, so "..a" is an
  // ordinary name.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..")
      return std::unexpected(install_error("the package holds a name that leaves its folder: " + std::string(text)));
    relative /= fs::path(std::string(part));
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

struct ArchiveReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Each block is written at the offset it was read with, so the gaps of a sparse entry keep their
// place.
std::expected<void, UpdateError> copy_data(archive* in, archive* out, const std::string& name) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(in, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    // libarchive's codes get lower as they get worse, so this lets ARCHIVE_WARN pass and stops at
    // ARCHIVE_FAILED and ARCHIVE_FATAL. The other comparisons with ARCHIVE_WARN work the same way.
    if (status < ARCHIVE_WARN) {
      return std::unexpected(install_error("cannot read " + name + " from the package: " + archive_text(in)));
    }
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
      return std::unexpected(install_error("cannot write " + name + ": " + archive_text(out)));
    }
  }
}

std::expected<void, UpdateError> unpack(int fd, const fs::path& into) {
  // libarchive reads from the descriptor's current position, which earlier use may have moved.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(install_error("cannot read the package: " + errno_text()));
  std::unique_ptr<archive, ArchiveReadFree> in(archive_read_new());
  std::unique_ptr<archive, ArchiveWriteFree> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected(install_error("out of memory"));
  // Support is enabled reader by reader, so a zip file or an xz-compressed tar fails for want of
  // one.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Our own name check below comes first; these refuse what it might miss. Permissions are
  // restored without set-id bits and under the umask (no ARCHIVE_EXTRACT_PERM); owners are not.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected(
        install_error(std::string("the package is not a tar.gz archive: ") + archive_text(in.get())));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      return std::unexpected(
          install_error(std::string("the package is not a readable tar.gz archive: ") + archive_text(in.get())));
    }
    const char* raw_name = archive_entry_pathname(entry);
    auto name = relative_name(raw_name);
    if (!name) return std::unexpected(name.error());
    const auto type = archive_entry_filetype(entry);
    // Hard links are tested apart from the type, because their entries can carry the type of a
    // regular file. The test comes before the root is skipped, so a root entry that is a link is
    // refused too.
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
      return std::unexpected(install_error("the package holds a link or a special file: " + std::string(raw_name)));
    }
    if (!*name) continue;  // the package root
    const std::string relative = (*name)->string();
    // Drops the set-id and sticky bits: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    const fs::path target = into / **name;
    // An absolute path, so the result does not depend on the working directory. It also means the
    // writer cannot be given libarchive's option that refuses absolute paths.
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return std::unexpected(install_error("cannot unpack " + relative + ": " + archive_text(out.get())));
    }
    if (type == AE_IFREG) {
      if (auto copied = copy_data(in.get(), out.get(), relative); !copied) return copied;
    }
    // Completes this entry on the disk, so that a failure is reported under its name.
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return std::unexpected(install_error("cannot unpack " + relative + ": " + archive_text(out.get())));
    }
  }
  // Closing applies what libarchive puts off to the end, such as folder times. It is called here
  // because the deleter would drop its result.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) {
    return std::unexpected(install_error(std::string("cannot finish unpacking: ") + archive_text(out.get())));
  }
  return {};
}

std::expected<void, UpdateError> check_tree(const fs::path& staging) {
  struct stat info {};
  const fs::path executable = staging / kExecutableName;
  // lstat looks at the entry itself, so a link to an executable does not count.
  if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return std::unexpected(install_error("the package holds no executable " + std::string(kExecutableName)));
  }
  // The new files reach the disk before the old ones are given up.
  const int dir = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::syncfs(dir) != 0) {
    // Taken before close, which may change errno.
    const std::string reason = errno_text();
    if (dir >= 0) ::close(dir);
    return std::unexpected(install_error("cannot write the unpacked files to the disk: " + reason));
  }
  ::close(dir);
  return {};
}

// A dangling link counts as existing: it occupies the name and has to be moved aside like any
// other entry.
bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// How far one entry got. old_aside stays false when there was nothing to replace, and roll_back
// undoes just the steps whose flag is set.
struct Move {
  std::string name;
  bool old_aside = false;
  bool new_in = false;
};

// Undoes the moves, last first. False when an entry could not be put back.
bool roll_back(const std::vector<Move>& moves, const fs::path& app, const fs::path& staging, const fs::path& aside) {
  bool all_back = true;
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    // The new entry leaves first, because the old one returns to the same name. A failed rename is
    // noted and the loop goes on, so the other entries are still put back where possible.
    if (move->new_in && ::rename((app / move->name).c_str(), (staging / move->name).c_str()) != 0) all_back = false;
    if (move->old_aside && ::rename((aside / move->name).c_str(), (app / move->name).c_str()) != 0) all_back = false;
  }
  return all_back;
}

// Top-level entries are swapped whole. An old folder is not merged with its replacement, so files
// found only in the old one are deleted with the aside folder. Entries without a namesake in the
// package stay as they are.
std::expected<void, UpdateError> move_in(const fs::path& staging, const fs::path& app, const InstallOptions& options) {
  std::vector<std::string> names;
  std::error_code error;
  // The names are gathered before the first rename, since changing a folder during iteration gives
  // unspecified results.
  for (const auto& entry : fs::directory_iterator(staging, error)) names.push_back(entry.path().filename().string());
  if (error) return std::unexpected(install_error("cannot list the unpacked files: " + error.message()));
  // Directory order is unspecified; sorting fixes the order of the moves.
  std::sort(names.begin(), names.end());

  auto aside = make_folder(app, ".vellumcraft-previous-");
  if (!aside) return std::unexpected(aside.error());
  std::vector<Move> moves;
  for (const auto& name : names) {
    // Recorded before its renames, so roll_back sees a half-done entry. Say "lib" is in and the
    // new "vellumcraft" fails after the old one went aside: the old "vellumcraft" returns, then
    // the new "lib" goes out and the old one comes back.
    Move& move = moves.emplace_back(Move{name});
    std::optional<std::string> failed;
    // Moving aside is also what makes folders replaceable, as rename cannot overwrite one that is
    // not empty.
    if (exists_no_follow(app / name)) {
      if (::rename((app / name).c_str(), ((*aside)->path() / name).c_str()) == 0) {
        move.old_aside = true;
      } else {
        failed = "cannot move " + (app / name).string() + " aside: " + errno_text();
      }
    }
    // Asked once the old entry is aside, so a refusal leaves this entry half done and puts
    // roll_back to work.
    if (!failed && options.before_move && !options.before_move(name)) failed = "the move of " + name + " was stopped";
    if (!failed) {
      if (::rename((staging / name).c_str(), (app / name).c_str()) == 0) {
        move.new_in = true;
      } else {
        failed = "cannot move " + name + " into " + app.string() + ": " + errno_text();
      }
    }
    if (failed) {
      if (!roll_back(moves, app, staging, (*aside)->path())) {
        (*aside)->keep();
        *failed += "; some of the previous files could not be put back and are in " + (*aside)->path().string();
      }
      return std::unexpected(install_error(*failed));
    }
  }
  return {};  // the previous files go with the aside folder
}

}  // namespace

std::expected<void, UpdateError> install_package(int archive_fd, const fs::path& app_folder,
                                                 const InstallOptions& options) {
  try {
    // libarchive refuses to write through a link, so the folder is named without any.
    std::error_code error;
    const fs::path app = fs::canonical(app_folder, error);
    if (error) return std::unexpected(install_error("cannot find the application folder " + app_folder.string()));
    // Lives until the function returns, so a refused package's files are removed on the early
    // returns below as well.
    auto staging = make_folder(app, ".vellumcraft-staging-");
    if (!staging) return std::unexpected(staging.error());
    if (auto unpacked = unpack(archive_fd, (*staging)->path()); !unpacked) return unpacked;
    if (auto checked = check_tree((*staging)->path()); !checked) return checked;
    return move_in((*staging)->path(), app, options);
  } catch (const std::exception& failure) {
    return std::unexpected(install_error(failure.what()));
  }
}

}  // namespace vellum::shell::updater
