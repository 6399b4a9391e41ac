#pragma once
// The bytes of a working copy as the open document's model holds them: the user's file copied
// into a new private working copy as cheaply as the file systems allow (a clone, a copy in the
// kernel, or, between file systems, through a buffer of this process), and the copy mapped
// privately once its length is known to be the file's. A mapping costs memory only for the pages
// read, and stays readable after the working copy is replaced or removed. A working copy is
// written in place only past those bytes (an update added after them, a later one cut off
// again; never shorter than the file first mapped: see DocEntry::mapped_length), so what the
// mapping shows of the file never changes (the private folder is the session's alone).
//
// A long file is not copied before it is read: its pages are shown from the user's file while
// the copy is made beside, the file held unchanged meanwhile by a read lease (the kernel makes
// any program that opens it for writing, or cuts it, wait until the lease is let go, which is
// once the copy is whole). The mapping then shows the working copy in place of the user's file,
// byte for byte the same, and nothing reads the user's file again. Where the lease cannot be
// had (a file of another user, one open for writing, a network or other file system where
// writers need not pass through this kernel), the copy is made first.

#include <chrono>
#include <filesystem>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "vellum/pdf/shared_bytes.hpp"
#include "vellum/session/error.hpp"
#include "vellum/session/file_store.hpp"

namespace vellum::session {

// Copies source into a new file at working (O_EXCL, O_NOFOLLOW, mode 0600), refusing what
// read_whole_file refuses (a folder, device, pipe or socket, a file over kMaxDocumentBytes)
// and a copy whose length is not the source's when it is done (the file changed meanwhile),
// and answers the copy's bytes. On failure nothing is left at working. Errors: Io.
std::expected<pdf::FileBytes, SessionError> copy_to_working_copy(const std::filesystem::path& source,
                                                                 const std::filesystem::path& working);

// Where a working copy made beside the open ended up, and how long a part of it the document's
// bytes map (0: none, they are memory of their own).
struct MadeCopy {
  std::filesystem::path path;
  std::uint64_t mapped_length = 0;
};

// A working copy being made beside the open (see above), on a thread of its own. Where the copy
// cannot be trusted to hold what the document read (the lease was broken, the file could not be
// read whole), the document's bytes become memory of its own and the working copy is written
// from them. Where the runtime folder has no room, the copy goes where spill says.
class CopyInProgress {
 public:
  // A path on the disk for the working copy at the path given, when there is one.
  using Spill = std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>;
  struct Work;
  explicit CopyInProgress(std::unique_ptr<Work> work);
  ~CopyInProgress();
  CopyInProgress(const CopyInProgress&) = delete;
  CopyInProgress& operator=(const CopyInProgress&) = delete;

  // Lets the copy begin (it begins on its own a moment after it is made at the latest): once
  // the open is done, so that the open does not share the machine with it.
  void start();
  // Waits until the working copy is whole (begun now if it was not) and the document's bytes no
  // longer read the user's file; answers where it is. Io when no working copy could be written (nothing is left of
  // it then; the document's bytes are still good). Any thread, any number of times.
  const std::expected<MadeCopy, SessionError>& wait();
  // For a document being closed: the copy ends as soon as it can, and is removed; wait then
  // answers Io (ECANCELED) unless it was whole already. The bytes keep showing the held file
  // (its lease goes with the last of them). A copy nobody waited for is stopped when it goes.
  void stop();

 private:
  std::unique_ptr<Work> work_;
};

// How a file is held while its copy is made; the zero value is the system's own.
struct HoldOptions {
  // How long the kernel keeps a writer out once it asks: the system's lease-break-time (a
  // margin short of it) unless given; past it, a copy that a writer asked to come in on is not
  // trusted to be what the document read.
  std::optional<std::chrono::milliseconds> writers_wait;
  // Run on the copy's thread before it copies (a test's pause).
  std::function<void()> before_copy;
};

// The working copy of source at working, as copy_to_working_copy makes it, or, for a file that
// can be held, bytes that show source while the copy is made beside (copying then). The same
// refusals and errors as copy_to_working_copy.
struct WorkingBytes {
  pdf::FileBytes bytes;
  std::shared_ptr<CopyInProgress> copying;  // none: the working copy is whole already
};
std::expected<WorkingBytes, SessionError> open_working_bytes(const std::filesystem::path& source,
                                                             const std::filesystem::path& working,
                                                             CopyInProgress::Spill spill, const HoldOptions& hold = {});

}  // namespace vellum::session
