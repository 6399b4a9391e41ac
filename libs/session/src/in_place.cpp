// Records of the writes of user's files, and the sweep that settles the ones a killed or failed
// write left. A record is a short text header followed by its data:
//   vellumcraft-in-place 2
//   path <byte count>
//   <the file's resolved path>
//   file <device> <inode>
//   old <length> <hash>
//   new <length> <piece count>
//   kind append|rewrite|beside
//   data
//   <for a rewrite, the old bytes> <the hash of each piece of the new bytes, 8 bytes each, least
//   significant first>
// "old" holds the old bytes' hash for a rewrite (0 for an append, whose old bytes stay in the
// file). The pieces cut the file at every kFileBlock boundary and at the old and the new
// length: the points where a write or the putting back of the old bytes can stop. A "beside"
// record only names a file being written through a temporary sibling, so the sweep can remove
// what a killed write of it left. The hashes (FNV-1a, 64 bits) tell the states of our own write
// from any other content; they guard against no adversary.
//
// A write cut short leaves each piece of the file with its old or its new bytes, so the sweep
// puts the old bytes back only into a file that is still the one the write left (same device
// and inode) and whose every piece is the old or the new piece, at a length the write passes
// through. A file that is neither (another program wrote it since, or removed or replaced it)
// is left as it is, and its record is set aside in a folder beside the private folders, never
// applied and never deleted.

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

using posix::kFileBlock;

constexpr std::string_view kMagic = "vellumcraft-in-place 2\n";
// Records of the first form carry no hashes of the pieces: nothing tells their torn file from
// another program's.
constexpr std::string_view kFirstMagic = "vellumcraft-in-place 1\n";
constexpr std::string_view kRecordPrefix = "save-";
constexpr std::string_view kFirstRecordPrefix = "in-place-save-";
constexpr std::string_view kRecordSuffix = ".record";
// Beside the private folders, where records that were not applied are kept.
constexpr std::string_view kSetAsideFolder = "vellumcraft-set-aside";
// Enough for the header of any path a system accepts.
constexpr std::size_t kMaxHeaderBytes = 16384;
constexpr std::size_t kHashBytes = 8;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The pieces of a file that a write of new_length bytes over old_length bytes tells apart:
// [0, end) cut at every multiple of kFileBlock and at both lengths.
class Pieces {
 public:
  Pieces(std::uint64_t old_length, std::uint64_t new_length) : old_(old_length), new_(new_length) {}
  // The end of the piece that begins at from.
  std::uint64_t end_of(std::uint64_t from, std::uint64_t end) const {
    std::uint64_t next = (from / kFileBlock + 1) * kFileBlock;
    for (std::uint64_t cut : {old_, new_, end})
      if (cut > from) next = std::min(next, cut);
    return next;
  }
  std::uint64_t count(std::uint64_t end) const {
    std::uint64_t n = 0;
    for (std::uint64_t at = 0; at < end; at = end_of(at, end)) ++n;
    return n;
  }
  // A length a write, or the putting back after it, stops at: a boundary of the pieces.
  bool is_cut(std::uint64_t length) const { return length % kFileBlock == 0 || length == old_ || length == new_; }

 private:
  std::uint64_t old_;
  std::uint64_t new_;
};

enum class Kind { Append, Rewrite, Beside };

struct Record {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t old_length = 0;
  std::uint64_t old_hash = 0;
  std::uint64_t new_length = 0;
  std::uint64_t pieces = 0;  // of the new bytes
  Kind kind = Kind::Beside;
  std::uint64_t data_offset = 0;  // where the data begins in the record file
};

constexpr std::string_view kKinds[] = {"kind append\n", "kind rewrite\n", "kind beside\n"};

std::string header_of(const Record& record) {
  using util::format_uint;
  std::string text(kMagic);
  text += "path " + format_uint(record.path.size()) + "\n" + record.path + "\n";
  text += "file " + format_uint(record.device) + " " + format_uint(record.inode) + "\n";
  text += "old " + format_uint(record.old_length) + " " + format_uint(record.old_hash) + "\n";
  text += "new " + format_uint(record.new_length) + " " + format_uint(record.pieces) + "\n";
  text += kKinds[static_cast<int>(record.kind)];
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
  record.pieces = numbers[1];
  if (record.old_length > kMaxDocumentBytes || record.new_length > kMaxDocumentBytes ||
      record.pieces != Pieces(record.old_length, record.new_length).count(record.new_length))
    return std::nullopt;
  bool kind_read = false;
  for (int kind = 0; kind < 3; ++kind) {
    if (text.substr(pos).starts_with(kKinds[kind])) {
      record.kind = static_cast<Kind>(kind);
      pos += kKinds[kind].size();
      kind_read = true;
      break;
    }
  }
  if (!kind_read || !text.substr(pos).starts_with("data\n")) return std::nullopt;
  record.data_offset = pos + 5;
  return record;
}

// The hashes of the new bytes' pieces.
std::vector<std::uint8_t> hash_bytes(const Pieces& pieces, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(pieces.count(bytes.size())) * kHashBytes);
  for (std::uint64_t at = 0; at < bytes.size();) {
    const std::uint64_t end = pieces.end_of(at, bytes.size());
    std::uint64_t hash = fnv1a(bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)));
    for (std::size_t b = 0; b < kHashBytes; ++b, hash >>= 8) out.push_back(static_cast<std::uint8_t>(hash));
    at = end;
  }
  return out;
}

std::uint64_t hash_at(std::span<const std::uint8_t> hashes, std::uint64_t i) {
  std::uint64_t hash = 0;
  for (std::size_t b = kHashBytes; b-- > 0;) hash = (hash << 8) | hashes[static_cast<std::size_t>(i) * kHashBytes + b];
  return hash;
}

// A new record file in folder: its name, and its descriptor open for writing.
std::expected<posix::Fd, std::error_code> new_record_file(const fs::path& folder, fs::path& path,
                                                          const posix::Steps& steps) {
  static std::atomic<std::uint64_t> counter{0};
  for (int tries = 0; tries < kMaxFreeNameTries; ++tries) {
    path = folder / (std::string(kRecordPrefix) + util::format_uint(counter.fetch_add(1, std::memory_order_relaxed)) +
                     std::string(kRecordSuffix));
    auto fd = steps.create(path, O_WRONLY | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd && fd.error() == std::errc::file_exists) continue;
    return fd;
  }
  return std::unexpected(posix::make_error_code(posix::FileErrc::NoFreeName));
}

// Writes the record durably into keep_folder; answers its path.
std::expected<fs::path, std::error_code> keep_record(const fs::path& keep_folder, const Record& record,
                                                     std::span<const std::uint8_t> old_bytes,
                                                     std::span<const std::uint8_t> new_hashes,
                                                     const posix::Steps& steps) {
  const std::string header = header_of(record);
  const auto* header_bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  fs::path path;
  auto fd = new_record_file(keep_folder, path, steps);
  if (!fd) return std::unexpected(fd.error());
  std::uint64_t at = header.size();
  std::error_code failed = steps.write_at(fd->get(), {header_bytes, header.size()}, 0);
  if (!failed && record.kind == Kind::Rewrite) {
    failed = steps.write_at(fd->get(), old_bytes, at);
    at += old_bytes.size();
  }
  if (!failed) failed = steps.write_at(fd->get(), new_hashes, at);
  if (!failed) failed = steps.sync(fd->get());
  if (!failed) failed = fd->close();
  if (failed) {
    ::unlink(path.c_str());
    return std::unexpected(failed);
  }
  posix::sync_folder(keep_folder);
  return path;
}

// Puts the old bytes back into fd: all of them for a rewrite, the cut back to the old length
// for an append (whose old bytes were never touched).
std::error_code put_back(int fd, std::span<const std::uint8_t> old_bytes, std::uint64_t old_length, bool rewrite,
                         const posix::Steps& steps) {
  std::error_code failed;
  if (rewrite) failed = steps.write_at(fd, old_bytes, 0);
  if (!failed) failed = steps.truncate(fd, old_length);
  if (!failed) failed = steps.sync(fd);
  return failed;
}

// Reads length bytes of the record file at offset; false when it holds fewer.
bool read_exactly(int fd, std::uint64_t offset, std::vector<std::uint8_t>& into, std::uint64_t length) {
  into.resize(static_cast<std::size_t>(length));
  return posix::read_exactly(fd, offset, into);
}

// What a file at the record's path holds, as far as the save it records can tell.
enum class State { Old, New, Torn, Other };

// A file an append left: the new bytes up to a cut past the old end.
State append_state(const Record& record, std::span<const std::uint8_t> now, std::span<const std::uint8_t> hashes) {
  const Pieces pieces(record.old_length, record.new_length);
  const std::uint64_t length = now.size();
  if (length < record.old_length || length > record.new_length || !pieces.is_cut(length)) return State::Other;
  std::uint64_t i = 0;
  for (std::uint64_t at = 0; at < length; ++i) {
    const std::uint64_t end = pieces.end_of(at, length);
    if (fnv1a(now.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at))) != hash_at(hashes, i))
      return State::Other;
    at = end;
  }
  if (length == record.old_length) return State::Old;
  return length == record.new_length ? State::New : State::Torn;
}

// A file a rewrite left: each piece its old bytes (zeros past their end, where the room was
// reserved) or its new bytes, at a length the write or the putting back passes through.
State rewrite_state(const Record& record, std::span<const std::uint8_t> now, std::span<const std::uint8_t> old_bytes,
                    std::span<const std::uint8_t> hashes) {
  const Pieces pieces(record.old_length, record.new_length);
  const std::uint64_t length = now.size();
  if (length < std::min(record.old_length, record.new_length) ||
      length > std::max(record.old_length, record.new_length) || !pieces.is_cut(length))
    return State::Other;
  bool all_old = true;
  bool all_new = true;
  std::uint64_t i = 0;
  for (std::uint64_t at = 0; at < length; ++i) {
    const std::uint64_t end = pieces.end_of(at, length);
    const auto piece = now.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
    // The old bytes there, then zeros.
    const auto old_part = old_bytes.subspan(std::min<std::size_t>(static_cast<std::size_t>(at), old_bytes.size()));
    const std::size_t kept = std::min(piece.size(), old_part.size());
    const bool is_old =
        std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept), old_part.begin()) &&
        std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(kept), piece.end(),
                    [](std::uint8_t byte) { return byte == 0; });
    // Within the new length the pieces are the new bytes' own.
    const bool is_new = end <= record.new_length && fnv1a(piece) == hash_at(hashes, i);
    if (!is_old && !is_new) return State::Other;
    all_old = all_old && is_old;
    all_new = all_new && is_new;
    at = end;
  }
  if (all_old && length == record.old_length) return State::Old;
  if (all_new && length == record.new_length) return State::New;
  return State::Torn;
}

// Moves the record into the set-aside folder beside its own folder; true when it is there.
bool set_aside(const fs::path& record_path) {
  const fs::path folder = record_path.parent_path();
  const fs::path aside = folder.parent_path() / std::string(kSetAsideFolder);
  if (::mkdir(aside.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!posix::is_own_entry(aside, true)) return false;
  const fs::path target = aside / (folder.filename().native() + "-" + record_path.filename().native());
  if (::rename(record_path.c_str(), target.c_str()) != 0) return false;
  posix::sync_folder(aside);
  return true;
}

// Settles one record; true when it is settled (removed, or set aside).
bool settle(const fs::path& record_path) {
  posix::Fd record_fd(::open(record_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (record_fd.get() < 0) return false;
  auto done = [&] {
    ::unlink(record_path.c_str());
    return true;
  };
  std::string head(kMaxHeaderBytes, '\0');
  const ssize_t got = ::pread(record_fd.get(), head.data(), head.size(), 0);
  if (got < 0) return false;
  head.resize(static_cast<std::size_t>(got));
  if (head.starts_with(kFirstMagic)) return set_aside(record_path);
  auto record = parse_header(head);
  if (!record) return done();  // cut short while it was written: the save never began

  posix::remove_stale_siblings(record->path);
  if (record->kind == Kind::Beside) return done();

  // The record was made durable, whole, before the file was touched: one without all its data
  // was never acted on.
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> hashes;
  const bool rewrite = record->kind == Kind::Rewrite;
  if (rewrite && !read_exactly(record_fd.get(), record->data_offset, old_bytes, record->old_length)) return done();
  if (!read_exactly(record_fd.get(), record->data_offset + old_bytes.size(), hashes, record->pieces * kHashBytes))
    return done();
  if (rewrite && fnv1a(old_bytes) != record->old_hash) return set_aside(record_path);

  posix::Fd fd(::open(record->path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (fd.get() < 0) return errno == ENOENT || errno == ELOOP ? set_aside(record_path) : false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return false;
  // Another file at that path now: the one this save wrote is not there to mend.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_dev) != record->device ||
      static_cast<std::uint64_t>(info.st_ino) != record->inode)
    return set_aside(record_path);
  auto now = posix::read_fd(fd.get());
  if (!now) return false;
  switch (rewrite ? rewrite_state(*record, *now, old_bytes, hashes) : append_state(*record, *now, hashes)) {
    case State::Old:
    case State::New: return done();
    case State::Torn:
      return put_back(fd.get(), old_bytes, record->old_length, rewrite, posix::Steps()) ? false : done();
    case State::Other: return set_aside(record_path);
  }
  return false;
}

}  // namespace

std::expected<void, std::error_code> write_in_place(int fd, const fs::path& path, std::span<const std::uint8_t> bytes,
                                                    const fs::path& keep_folder, const posix::Steps& steps) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(posix::last_error());
  auto old = posix::read_fd(fd);
  if (!old) return std::unexpected(old.error());
  const std::span<const std::uint8_t> old_bytes(*old);
  const bool appends =
      bytes.size() >= old_bytes.size() && std::equal(old_bytes.begin(), old_bytes.end(), bytes.begin());

  std::optional<fs::path> record_path;
  if (!keep_folder.empty()) {
    const Pieces pieces(old_bytes.size(), bytes.size());
    Record record{path.native(),
                  static_cast<std::uint64_t>(info.st_dev),
                  static_cast<std::uint64_t>(info.st_ino),
                  old_bytes.size(),
                  appends ? 0 : fnv1a(old_bytes),
                  bytes.size(),
                  pieces.count(bytes.size()),
                  appends ? Kind::Append : Kind::Rewrite};
    auto kept = keep_record(keep_folder, record, old_bytes, hash_bytes(pieces, bytes), steps);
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
  if (!failed || !put_back(fd, old_bytes, old_bytes.size(), !appends, steps)) {
    if (record_path) ::unlink(record_path->c_str());
  }
  if (failed) return std::unexpected(failed);
  return {};
}

std::optional<fs::path> note_save_beside(const fs::path& keep_folder, const fs::path& path) {
  if (keep_folder.empty()) return std::nullopt;
  Record record;
  record.path = path.native();
  record.kind = Kind::Beside;
  const std::string header = header_of(record);
  // Only an aid to the sweep: made without the faults, and a save goes on without it. Nothing
  // is synced: the temporary file it names needs no more care than that.
  const posix::Steps steps;
  fs::path record_path;
  auto fd = new_record_file(keep_folder, record_path, steps);
  if (!fd) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  if (steps.write_all(fd->get(), {bytes, header.size()}) || fd->close()) {
    ::unlink(record_path.c_str());
    return std::nullopt;
  }
  return record_path;
}

bool recover_interrupted_saves(const fs::path& folder) {
  bool settled = true;
  std::error_code error;
  std::vector<fs::path> records;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    if ((name.starts_with(kRecordPrefix) || name.starts_with(kFirstRecordPrefix)) && name.ends_with(kRecordSuffix) &&
        posix::is_own_entry(it->path(), false))
      records.push_back(it->path());
  }
  for (const fs::path& record : records) settled = settle(record) && settled;
  return settled;
}

}  // namespace vellum::session
