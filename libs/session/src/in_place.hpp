#pragma once
// Writing the user's file in place, where its folder allows no temporary file beside it, so
// that no failure and no crash leaves it torn: the record an in-place save keeps in the
// session's private folder until it is done, the note a save through a temporary sibling
// leaves there, and the recovery that settles records left by a save that never finished.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "posix_file.hpp"

namespace vellum::session {

// Writes bytes into fd, the open regular file at path (opened for reading and writing): appends
// when bytes begin with the file's bytes, else rewrites it whole; on any failure the old bytes
// are put back. With a keep_folder, a record of the save (the old bytes too, for a rewrite) is
// made durable there before the file is touched and removed once it is done, or kept when the
// old bytes could not be put back. Answers the first failure.
std::expected<void, std::error_code> write_in_place(int fd, const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& keep_folder,
                                                    const posix::Steps& steps);

// Notes in keep_folder (when there is one) that path is being saved through a temporary sibling,
// so that a later start can remove the sibling of a save that was killed. Best effort: answers
// the note's path to remove once the save is over, or nothing when none was made.
std::optional<std::filesystem::path> note_save_beside(const std::filesystem::path& keep_folder,
                                                      const std::filesystem::path& path);

}  // namespace vellum::session
