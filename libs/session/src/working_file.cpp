#include "working_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "posix_file.hpp"
#include "vellum/session/working_copies.hpp"

namespace vellum::session {

// A private mapping of the file with room for updates after it, and the file itself; unmapped
// and closed with its last holder. Writes never reach the file (the mapping is private), and
// only the room past the file's bytes is ever written.
struct WorkingMapping {
  void* address = nullptr;
  std::size_t length = 0;         // the whole reserved range
  std::uint64_t file_length = 0;  // the file's bytes when it was mapped
  // The file mapped, read aside through. A held user's file is replaced by its working copy in
  // the same descriptor (dup2), so a read in flight ends on one or the other, and they hold the
  // same bytes.
  posix::Fd file;
  WorkingMapping(const WorkingMapping&) = delete;
  WorkingMapping& operator=(const WorkingMapping&) = delete;
  WorkingMapping(void* a, std::size_t n, std::uint64_t bytes, posix::Fd fd)
      : address(a), length(n), file_length(bytes), file(std::move(fd)) {}
  ~WorkingMapping() { ::munmap(address, length); }

  // The mapped bytes read through the file instead, into memory of the caller's. Only those:
  // updates are added to the file in place after them, and a later revision may cut them off
  // and add others, which are not the bytes of every revision in this mapping.
  bool read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    if (offset > file_length || into.size() > file_length - offset) return false;
    return posix::read_exactly(file.get(), offset, into);
  }
};

namespace {

using posix::Fd;

// Room after the file for the updates of a session's edits, reserved, not taken: memory is
// used only as updates are written into it.
constexpr std::size_t kMinimumRoom = std::size_t{64} << 20;
// What a copy that may be stopped copies between two looks at whether it is.
constexpr std::size_t kStoppableChunk = std::size_t{2} << 20;
// A copy made beside the open begins once the open is done (CopyInProgress::start), so that it
// does not take the open's time, and after this at the latest: a writer kept waiting meanwhile
// waits for the copy and at most this more.
constexpr std::chrono::milliseconds kLatestCopyStart{500};

std::error_code checked_source(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return posix::last_error();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return posix::make_error_code(posix::FileErrc::NotRegularFile);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes)
    return posix::make_error_code(posix::FileErrc::TooLarge);
  return {};
}

// Copies until the source ends (a file that grows meanwhile is copied on, up to the limit);
// answers the length copied. As cheaply as the file systems allow: a clone that shares the
// source's blocks, else a copy inside the kernel, else (between file systems, where the kernel
// answers EXDEV: a document on the disk, its copy in a memory file system) the kernel's send
// from file to file, else through a buffer here, each chunk written after the ones before.
// With stop, the copy goes in smaller chunks and ends (ECANCELED) once stop is set.
std::expected<std::uint64_t, std::error_code> copy_all(int in, int out, const std::atomic<bool>* stop = nullptr) {
  if (::ioctl(out, FICLONE, in) == 0) {
    struct stat info {};
    if (::fstat(out, &info) != 0) return std::unexpected(posix::last_error());
    if (static_cast<std::uint64_t>(info.st_size) > kMaxDocumentBytes)
      return std::unexpected(posix::make_error_code(posix::FileErrc::TooLarge));
    return static_cast<std::uint64_t>(info.st_size);
  }
  enum class Way { Range, Send, Buffer };
  const std::size_t kChunk = stop ? kStoppableChunk : std::size_t{1} << 30;
  std::uint64_t copied = 0;
  Way way = Way::Range;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    if (copied > kMaxDocumentBytes) return std::unexpected(posix::make_error_code(posix::FileErrc::TooLarge));
    if (stop && stop->load(std::memory_order_relaxed))
      return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    ssize_t got = 0;
    // Both descriptors' positions stand after the bytes copied so far, where the next way of
    // copying goes on.
    if (way == Way::Range) {
      got = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (got < 0 && posix::kernel_cannot_copy(errno)) {
        way = Way::Send;
        continue;
      }
    } else if (way == Way::Send) {
      got = ::sendfile(out, in, nullptr, kChunk);
      if (got < 0 && posix::kernel_cannot_copy(errno)) {
        way = Way::Buffer;
        buffer.resize(std::size_t{1} << 20);
        continue;
      }
    } else {
      got = ::read(in, buffer.data(), buffer.size());
      if (got > 0) {
        if (auto failed = posix::Steps().write_at(out, std::span(buffer.data(), static_cast<std::size_t>(got)), copied))
          return std::unexpected(failed);
      }
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix::last_error());
    }
    if (got == 0) return copied;
    copied += static_cast<std::uint64_t>(got);
  }
}

// The copy is mapped over its whole length: a copy shorter than that would end the process at
// the first read past its end, and one that differs from the source in length is not its copy.
std::error_code checked_copy(int in, int out, std::uint64_t length) {
  struct stat source {};
  struct stat copy {};
  if (::fstat(in, &source) != 0 || ::fstat(out, &copy) != 0) return posix::last_error();
  if (static_cast<std::uint64_t>(copy.st_size) != length || static_cast<std::uint64_t>(source.st_size) != length)
    return posix::make_error_code(posix::FileErrc::CopyNotWhole);
  return {};
}

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// The file at fd (length bytes, already checked) mapped privately with room for updates after
// it, the descriptor kept by the mapping. Only its whole pages map the file; the last part of
// a page, where the first update begins after it, is read into memory of the mapping's own
// (zeros past the file's end), which nothing done to the file later takes back.
std::expected<std::shared_ptr<WorkingMapping>, std::error_code> map_with_room(Fd file, std::uint64_t length) {
  const std::size_t size = static_cast<std::size_t>(length);
  const std::size_t page = page_size();
  const std::size_t whole = size / page * page;
  const std::size_t file_pages = (size + page - 1) / page * page;
  const std::size_t room = std::max(kMinimumRoom, size / 4);
  // The whole range first, as memory of its own; then the file over its start.
  void* address =
      ::mmap(nullptr, file_pages + room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (address == MAP_FAILED) return std::unexpected(posix::last_error());
  auto mapping = std::make_shared<WorkingMapping>(address, file_pages + room, length, std::move(file));
  auto* data = static_cast<std::uint8_t*>(address);
  if (whole > 0 &&
      ::mmap(address, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, mapping->file.get(), 0) == MAP_FAILED)
    return std::unexpected(posix::last_error());
  if (whole < size && !posix::read_exactly(mapping->file.get(), whole, std::span(data + whole, size - whole)))
    return std::unexpected(posix::make_error_code(posix::FileErrc::CopyNotWhole));
  return mapping;
}

pdf::FileBytes bytes_of(const std::shared_ptr<WorkingMapping>& mapping) {
  const std::size_t size = static_cast<std::size_t>(mapping->file_length);
  pdf::FileBytes::ReadAside read_aside = [mapping](std::uint64_t offset, std::span<std::uint8_t> into) {
    return mapping->read(offset, into);
  };
  auto* data = static_cast<std::uint8_t*>(mapping->address);
  return pdf::FileBytes::with_room(mapping, data, size, mapping->length, std::move(read_aside));
}

// --- holding the user's file while its copy is made ---------------------------------------

// Files below this are copied before they are read: their copy costs less than a thread.
constexpr std::uint64_t kHeldFrom = std::uint64_t{1} << 20;
// Files above this are copied first too: a program that opens one for writing meanwhile waits
// for the whole copy, which must end well inside the time the kernel lets a lease make it wait
// (lease-break-time, 45 s unless set otherwise; at least kLeastLeaseBreak here) even from a
// slow disk.
constexpr std::uint64_t kMaxHeldBytes = std::uint64_t{256} << 20;
// The least lease-break-time a file is held with: below it a writer could be let in before a
// long copy is whole.
constexpr std::chrono::seconds kLeastLeaseBreak{20};
// What the time a writer is kept waiting is trusted short of, for the kernel's own timing.
constexpr std::chrono::seconds kLeaseBreakMargin{2};

// File systems whose every writer goes through this kernel, so that a lease here makes them
// all wait (a network file system's other clients would not).
bool writers_pass_through_here(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
  }
}

// How long the kernel lets a lease make a writer wait; 0 when that cannot be told.
std::chrono::seconds lease_break_time() {
  Fd setting(::open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC));
  if (setting.get() < 0) return std::chrono::seconds{0};
  char text[32] = {};
  const ssize_t got = ::read(setting.get(), text, sizeof text - 1);
  if (got <= 0) return std::chrono::seconds{0};
  long seconds = 0;
  for (ssize_t i = 0; i < got && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
    seconds = seconds * 10 + (text[i] - '0');
  return std::chrono::seconds{seconds};
}

// Takes a read lease on the file at fd (opened read-only, length bytes): until the descriptor
// is closed, the kernel makes every program that opens the file for writing, or cuts it, wait,
// for at most the lease-break-time. No signal tells of such a program (the lease's owner is
// taken away; SIGURG, ignored unless handled, in the moment before that). Answers how long a
// writer is kept out at least once it asks; nothing, holding nothing, where the lease cannot be
// had or is not worth it.
std::optional<std::chrono::milliseconds> take_read_lease(int fd, std::uint64_t length, const HoldOptions& options) {
  if (length < kHeldFrom || length > kMaxHeldBytes) return std::nullopt;
  if (!writers_pass_through_here(fd)) return std::nullopt;
  const std::chrono::seconds break_time = lease_break_time();
  if (break_time < kLeastLeaseBreak) return std::nullopt;
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return std::nullopt;
  static_cast<void>(::fcntl(fd, F_SETOWN, 0));
  return options.writers_wait ? *options.writers_wait : std::chrono::milliseconds(break_time - kLeaseBreakMargin);
}

// True while no program has asked to write the file since the lease was taken: once one asks,
// the lease is being broken, and it is gone once the kernel stops making the writer wait.
bool lease_unbroken(int fd) { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }

}  // namespace

struct CopyInProgress::Work {
  std::shared_ptr<WorkingMapping> mapping;  // of the user's file, held, until the copy takes its place
  Fd out;                                   // the working copy, made empty
  std::filesystem::path path;
  Spill spill;
  std::function<void()> before_copy;
  // A writer that asks after held_since waits at least writers_wait: up to then nothing it
  // writes can have reached the file.
  std::chrono::steady_clock::time_point held_since;
  std::chrono::milliseconds writers_wait{0};
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::mutex starting;
  std::condition_variable start_signal;
  bool started = false;
  std::mutex joining;
  bool joined = false;
  std::optional<std::expected<MadeCopy, SessionError>> made;

  void run() noexcept {
    try {
      made = finish();
    } catch (const std::exception&) {
      // Only a lack of memory; the bytes still read the held file, whose lease stays.
      made = std::unexpected(SessionError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
  }

  // A copy of the held file into out, whole.
  std::error_code copy_whole() {
    const int in = mapping->file.get();
    if (::lseek(in, 0, SEEK_SET) != 0) return posix::last_error();
    auto length = copy_all(in, out.get(), &stopping);
    if (!length) return length.error();
    return checked_copy(in, out.get(), mapping->file_length);
  }

  // The working copy moved to the disk: the file there made anew (what is at path removed).
  std::error_code move_to_disk() {
    const std::optional<std::filesystem::path> moved = spill ? spill(path) : std::nullopt;
    if (!moved) return std::make_error_code(std::errc::no_space_on_device);
    Fd again(::open(moved->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (again.get() < 0) return posix::last_error();
    ::unlink(path.c_str());
    out = std::move(again);
    path = *moved;
    return {};
  }

  void start() {
    {
      std::lock_guard<std::mutex> hold(starting);
      started = true;
    }
    start_signal.notify_all();
  }

  std::expected<MadeCopy, SessionError> finish() {
    {
      std::unique_lock<std::mutex> hold(starting);
      start_signal.wait_for(hold, kLatestCopyStart, [this] { return started || stopping.load(); });
    }
    if (before_copy) before_copy();
    std::error_code copied = copy_whole();
    if (copied && is_out_of_room(copied) && !move_to_disk()) copied = copy_whole();
    if (stopping.load()) {
      // Nobody needs the copy (the document is being closed): the bytes keep showing the held
      // file, whose lease goes with the last of them.
      out.close();
      ::unlink(path.c_str());
      return std::unexpected(SessionError::io(std::make_error_code(std::errc::operation_canceled)));
    }
    const int held = mapping->file.get();
    const bool kept_out = lease_unbroken(held) || std::chrono::steady_clock::now() - held_since < writers_wait;
    if (!copied && kept_out) {
      // Nothing has written the file since it was held: the copy is what the document read.
      // Its whole pages take the place of the user's file's (the rest of the last one is the
      // mapping's own already), then its descriptor that of the user's file, which closes the
      // last of it and with it lets the lease go.
      const std::size_t whole = static_cast<std::size_t>(mapping->file_length) / page_size() * page_size();
      if (whole == 0 || ::mmap(mapping->address, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, out.get(),
                               0) != MAP_FAILED) {
        if (::dup2(out.get(), held) >= 0) return MadeCopy{path, mapping->file_length};
      }
    }
    return copied_from_memory();
  }

  // The document's bytes made memory of their own, as the file holds them now (what it no
  // longer holds, cut off by a writer the lease no longer kept out, as zeros), and the working
  // copy written from them.
  std::expected<MadeCopy, SessionError> copied_from_memory() {
    const std::size_t length = static_cast<std::size_t>(mapping->file_length);
    const std::size_t whole = length / page_size() * page_size();
    if (auto owned = own_whole_pages(whole); !owned) return std::unexpected(SessionError::io(owned.error()));
    auto* data = static_cast<std::uint8_t*>(mapping->address);
    const std::span<const std::uint8_t> bytes(data, length);
    const posix::Steps steps;
    std::error_code written = steps.truncate(out.get(), 0);
    if (!written) written = steps.write_at(out.get(), bytes, 0);
    if (written && is_out_of_room(written) && !move_to_disk()) written = steps.write_at(out.get(), bytes, 0);
    // The user's file is read no more: read aside from the copy just written, else from nothing
    // (the memory is read then). Without a descriptor to put in its place, the user's file
    // stays open, and its lease with it, until the bytes go.
    Fd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int replacement = written ? nothing.get() : out.get();
    if (replacement >= 0) static_cast<void>(::dup2(replacement, mapping->file.get()));
    if (written) {
      out.close();
      ::unlink(path.c_str());
      return std::unexpected(SessionError::io(written));
    }
    return MadeCopy{path, 0};
  }

  // The whole pages of the mapping, which map the user's file, made memory of their own in one
  // step, so that a reader sees either: read into new memory first, which then takes their
  // place. Nothing done to the file after that reaches them (a private page of a file that is
  // cut shorter is taken back by the kernel).
  std::expected<void, std::error_code> own_whole_pages(std::size_t whole) {
    if (whole == 0) return {};
    void* fresh = ::mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (fresh == MAP_FAILED) return std::unexpected(posix::last_error());
    auto* into = static_cast<std::uint8_t*>(fresh);
    // Up to where the file ends now; zeros after.
    for (std::size_t at = 0; at < whole;) {
      const ssize_t got = ::pread(mapping->file.get(), into + at, whole - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      at += static_cast<std::size_t>(got);
    }
    if (::mremap(fresh, whole, whole, MREMAP_MAYMOVE | MREMAP_FIXED, mapping->address) == MAP_FAILED) {
      const std::error_code failed = posix::last_error();
      ::munmap(fresh, whole);
      return std::unexpected(failed);
    }
    return {};
  }
};

CopyInProgress::CopyInProgress(std::unique_ptr<Work> work) : work_(std::move(work)) {
  try {
    work_->thread = std::thread([work = work_.get()] { work->run(); });
  } catch (const std::system_error&) {
    work_->run();  // no thread to be had: the copy is made now
  }
}

CopyInProgress::~CopyInProgress() {
  stop();
  static_cast<void>(wait());
}

void CopyInProgress::start() { work_->start(); }

void CopyInProgress::stop() {
  work_->stopping.store(true);
  work_->start();
}

const std::expected<MadeCopy, SessionError>& CopyInProgress::wait() {
  work_->start();
  std::lock_guard<std::mutex> hold(work_->joining);
  if (!work_->joined) {
    if (work_->thread.joinable()) work_->thread.join();
    work_->joined = true;
  }
  return *work_->made;
}

namespace {

std::expected<WorkingBytes, SessionError> working_bytes(const std::filesystem::path& source,
                                                        const std::filesystem::path& working,
                                                        CopyInProgress::Spill spill, const HoldOptions* hold) {
  auto fail = [](std::error_code error) { return std::unexpected(SessionError::io(error)); };
  if (posix::has_nul(source) || posix::has_nul(working))
    return fail(posix::make_error_code(posix::FileErrc::NulInPath));
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; the check then refuses it.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) return fail(posix::last_error());
  if (auto refused = checked_source(in.get())) return fail(refused);
  Fd out(::open(working.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(posix::last_error());
  auto remove_and_fail = [&](std::error_code error) {
    ::unlink(working.c_str());
    return fail(error);
  };
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return remove_and_fail(posix::last_error());
  const auto length = static_cast<std::uint64_t>(info.st_size);
  const auto held_since = std::chrono::steady_clock::now();
  if (const auto writers_wait = hold ? take_read_lease(in.get(), length, *hold) : std::nullopt) {
    auto mapping = map_with_room(std::move(in), length);
    if (!mapping) return remove_and_fail(mapping.error());
    WorkingBytes held{bytes_of(*mapping), nullptr};
    auto work = std::make_unique<CopyInProgress::Work>();
    work->mapping = std::move(*mapping);
    work->out = std::move(out);
    work->path = working;
    work->spill = std::move(spill);
    work->before_copy = hold->before_copy;
    work->held_since = held_since;
    work->writers_wait = *writers_wait;
    held.copying = std::make_shared<CopyInProgress>(std::move(work));
    return held;
  }
  auto copied = copy_all(in.get(), out.get());
  if (!copied) return remove_and_fail(copied.error());
  if (auto short_copy = checked_copy(in.get(), out.get(), *copied)) return remove_and_fail(short_copy);
  if (*copied == 0) return WorkingBytes{};
  auto mapping = map_with_room(std::move(out), *copied);
  if (!mapping) return remove_and_fail(mapping.error());
  return WorkingBytes{bytes_of(*mapping), nullptr};
}

}  // namespace

std::expected<pdf::FileBytes, SessionError> copy_to_working_copy(const std::filesystem::path& source,
                                                                 const std::filesystem::path& working) {
  auto made = working_bytes(source, working, nullptr, nullptr);
  if (!made) return std::unexpected(made.error());
  return std::move(made->bytes);
}

std::expected<WorkingBytes, SessionError> open_working_bytes(const std::filesystem::path& source,
                                                             const std::filesystem::path& working,
                                                             CopyInProgress::Spill spill, const HoldOptions& hold) {
  return working_bytes(source, working, std::move(spill), &hold);
}

}  // namespace vellum::session
