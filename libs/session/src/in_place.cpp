// In-place saves and their records. A record is a short text header followed, for a rewrite,
// by the old bytes:
//   vellumcraft-in-place 1
//   path <byte count>
//   <the file's resolved path>
//   file <device> <inode>
//   old <length> <hash>
//   new <length> <hash>
//   kind append|rewrite
//   data
// The hashes (FNV-1a, 64 bits) tell the old and the new contents from a torn one; they guard
// against no adversary, only against mistaking one state of our own write for another.

#include "in_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "vellum/session/file_store.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::session {

namespace {

constexpr std::string_view kMagic = "vellumcraft-in-place 1\n";
constexpr std::string_view kRecordPrefix = "in-place-save-";
constexpr std::string_view kRecordSuffix = ".record";
// Enough for the header of any path a system accepts.
constexpr std::size_t kMaxHeaderBytes = 16384;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

struct Record {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t old_length = 0;
  std::uint64_t old_hash = 0;
  std::uint64_t new_length = 0;
  std::uint64_t new_hash = 0;
  bool rewrite = false;
  std::uint64_t data_offset = 0;  // where the old bytes begin in the record file
};

std::string header_of(const Record& record) {
  using util::format_uint;
  std::string text(kMagic);
  text += "path " + format_uint(record.path.size()) + "\n" + record.path + "\n";
  text += "file " + format_uint(record.device) + " " + format_uint(record.inode) + "\n";
  text += "old " + format_uint(record.old_length) + " " + format_uint(record.old_hash) + "\n";
  text += "new " + format_uint(record.new_length) + " " + format_uint(record.new_hash) + "\n";
  text += record.rewrite ? "kind rewrite\n" : "kind append\n";
  text += "data\n";
  return text;
}

// Reads "<word> <n> <n>\n" (count numbers) at pos.
bool read_line(std::string_view text, std::size_t& pos, std::string_view word, std::uint64_t* numbers, int count) {
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ') return false;
  line.remove_prefix(word.size() + 1);
  for (int i = 0; i < count; ++i) {
    const std::size_t space = line.find(' ');
    const std::string_view piece = i + 1 == count ? line : line.substr(0, space);
    auto value = util::parse_u64(piece);
    if (!value || (i + 1 < count && space == std::string_view::npos)) return false;
    numbers[i] = *value;
    if (i + 1 < count) line.remove_prefix(space + 1);
  }
  return true;
}

std::optional<Record> parse_header(std::string_view text) {
  if (!text.starts_with(kMagic)) return std::nullopt;
  Record record;
  std::size_t pos = kMagic.size();
  std::uint64_t numbers[2] = {};
  if (!read_line(text, pos, "path", numbers, 1) || numbers[0] > kMaxHeaderBytes || pos + numbers[0] + 1 > text.size())
    return std::nullopt;
  record.path = std::string(text.substr(pos, numbers[0]));
  pos += numbers[0];
  if (text[pos++] != '\n') return std::nullopt;
  if (!read_line(text, pos, "file", numbers, 2)) return std::nullopt;
  record.device = numbers[0];
  record.inode = numbers[1];
  if (!read_line(text, pos, "old", numbers, 2)) return std::nullopt;
  record.old_length = numbers[0];
  record.old_hash = numbers[1];
  if (!read_line(text, pos, "new", numbers, 2)) return std::nullopt;
  record.new_length = numbers[0];
  record.new_hash = numbers[1];
  for (std::string_view kind : {std::string_view("kind append\n"), std::string_view("kind rewrite\n")}) {
    if (text.substr(pos).starts_with(kind)) {
      record.rewrite = kind == "kind rewrite\n";
      pos += kind.size();
      break;
    }
  }
  if (!text.substr(pos).starts_with("data\n")) return std::nullopt;
  record.data_offset = pos + 5;
  return record;
}

// Writes the record durably into keep_folder; answers its path.
std::expected<fs::path, std::error_code> keep_record(const fs::path& keep_folder, const Record& record,
                                                     std::span<const std::uint8_t> old_bytes,
                                                     const posix::Steps& steps) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string header = header_of(record);
  const auto* header_bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  for (int tries = 0; tries < kMaxFreeNameTries; ++tries) {
    fs::path path = keep_folder / (std::string(kRecordPrefix) +
                                   util::format_uint(counter.fetch_add(1, std::memory_order_relaxed)) +
                                   std::string(kRecordSuffix));
    auto fd = steps.create(path, O_WRONLY | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd && fd.error() == std::errc::file_exists) continue;
    if (!fd) return std::unexpected(fd.error());
    std::error_code failed = steps.write_at(fd->get(), {header_bytes, header.size()}, 0);
    if (!failed && record.rewrite) failed = steps.write_at(fd->get(), old_bytes, header.size());
    if (!failed) failed = steps.sync(fd->get());
    if (!failed) failed = fd->close();
    if (failed) {
      ::unlink(path.c_str());
      return std::unexpected(failed);
    }
    posix::sync_folder(keep_folder);
    return path;
  }
  return std::unexpected(posix::make_error_code(posix::FileErrc::NoFreeName));
}

// Puts the old bytes back into fd: all of them for a rewrite, the cut back to the old length
// for an append (whose old bytes were never touched).
std::error_code put_back(int fd, std::span<const std::uint8_t> old_bytes, bool rewrite, const posix::Steps& steps) {
  std::error_code failed;
  if (rewrite) failed = steps.write_at(fd, old_bytes, 0);
  if (!failed) failed = steps.truncate(fd, old_bytes.size());
  if (!failed) failed = steps.sync(fd);
  return failed;
}

std::expected<Record, std::error_code> read_record(int fd) {
  std::string head(kMaxHeaderBytes, '\0');
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got < 0) return std::unexpected(posix::last_error());
  head.resize(static_cast<std::size_t>(got));
  auto record = parse_header(head);
  if (!record) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return *record;
}

// Settles one record; true when it is settled (and removed).
bool settle(const fs::path& record_path) {
  posix::Fd record_fd(::open(record_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (record_fd.get() < 0) return false;
  auto record = read_record(record_fd.get());
  auto done = [&] {
    ::unlink(record_path.c_str());
    return true;
  };
  if (!record) return done();  // cut short while it was written: the save never began

  posix::Fd fd(::open(record->path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? done() : false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return false;
  // Another file at that path now: the one this save wrote is not there to mend.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_dev) != record->device ||
      static_cast<std::uint64_t>(info.st_ino) != record->inode)
    return done();
  auto current = posix::read_fd(fd.get());
  if (!current) return false;
  if ((current->size() == record->new_length && fnv1a(*current) == record->new_hash) ||
      (current->size() == record->old_length && fnv1a(*current) == record->old_hash))
    return done();

  const posix::Steps steps;
  if (!record->rewrite) {
    // An append leaves the old bytes as they were; anything else is no state of this save.
    if (current->size() < record->old_length ||
        fnv1a(std::span(*current).first(static_cast<std::size_t>(record->old_length))) != record->old_hash)
      return done();
    return put_back(fd.get(), std::span(*current).first(static_cast<std::size_t>(record->old_length)), false, steps)
               ? false
               : done();
  }
  std::vector<std::uint8_t> old_bytes(static_cast<std::size_t>(record->old_length));
  std::size_t filled = 0;
  while (filled < old_bytes.size()) {
    ssize_t got = ::pread(record_fd.get(), old_bytes.data() + filled, old_bytes.size() - filled,
                          static_cast<off_t>(record->data_offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return done();  // a record without its old bytes was never acted on
    filled += static_cast<std::size_t>(got);
  }
  if (fnv1a(old_bytes) != record->old_hash) return done();
  return put_back(fd.get(), old_bytes, true, steps) ? false : done();
}

}  // namespace

std::expected<void, std::error_code> write_in_place(int fd, const fs::path& path, std::span<const std::uint8_t> bytes,
                                                    const fs::path& keep_folder, const posix::Steps& steps) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(posix::last_error());
  auto old = posix::read_fd(fd);
  if (!old) return std::unexpected(old.error());
  const std::span<const std::uint8_t> old_bytes(*old);
  const bool appends = bytes.size() >= old_bytes.size() && std::equal(old_bytes.begin(), old_bytes.end(), bytes.begin());

  std::optional<fs::path> record_path;
  if (!keep_folder.empty()) {
    Record record{path.native(),
                  static_cast<std::uint64_t>(info.st_dev),
                  static_cast<std::uint64_t>(info.st_ino),
                  old_bytes.size(),
                  fnv1a(old_bytes),
                  bytes.size(),
                  fnv1a(bytes),
                  !appends};
    auto kept = keep_record(keep_folder, record, old_bytes, steps);
    if (!kept) return std::unexpected(kept.error());
    record_path = std::move(*kept);
  }

  std::error_code failed;
  if (appends) {
    failed = steps.write_at(fd, bytes.subspan(old_bytes.size()), old_bytes.size());
  } else {
    // Reserving first makes a full disk fail here, before any old byte is overwritten.
    failed = steps.reserve(fd, bytes.size());
    if (!failed) failed = steps.write_at(fd, bytes, 0);
    if (!failed && bytes.size() < old_bytes.size()) failed = steps.truncate(fd, bytes.size());
  }
  if (!failed) failed = steps.sync(fd);
  if (!failed || !put_back(fd, old_bytes, !appends, steps)) {
    if (record_path) ::unlink(record_path->c_str());
  }
  if (failed) return std::unexpected(failed);
  return {};
}

bool recover_interrupted_saves(const fs::path& folder) {
  bool settled = true;
  std::error_code error;
  std::vector<fs::path> records;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix) && posix::is_own_entry(it->path(), false))
      records.push_back(it->path());
  }
  for (const fs::path& record : records) settled = settle(record) && settled;
  return settled;
}

}  // namespace vellum::session
