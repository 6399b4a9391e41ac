#pragma once
// The bytes of a working copy as the open document's model holds them: the user's file copied
// into a new private working copy as cheaply as the file systems allow (a clone, a copy in the
// kernel, or, between file systems, through a buffer of this process), and the copy mapped
// privately once its length is known to be the file's. A mapping costs memory only for the pages
// read, and stays readable after the working copy is replaced or removed. A working copy is
// written in place only past those bytes (an update added after them, a later one cut off
// again; never shorter than the file first mapped: see DocEntry::mapped_length), so what the
// mapping shows of the file never changes (the private folder is the session's alone).

#include <filesystem>
#include <expected>

#include "vellum/pdf/shared_bytes.hpp"
#include "vellum/session/error.hpp"

namespace vellum::session {

// Copies source into a new file at working (O_EXCL, O_NOFOLLOW, mode 0600), refusing what
// read_whole_file refuses (a folder, device, pipe or socket, a file over kMaxDocumentBytes)
// and a copy whose length is not the source's when it is done (the file changed meanwhile),
// and answers the copy's bytes. On failure nothing is left at working. Errors: Io.
std::expected<pdf::FileBytes, SessionError> copy_to_working_copy(const std::filesystem::path& source,
                                                                 const std::filesystem::path& working);

}  // namespace vellum::session
