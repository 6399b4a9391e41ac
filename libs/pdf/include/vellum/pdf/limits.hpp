#pragma once
// Bounds on what a hostile file can make the object model do: walks over its structure that loop
// or run absurdly deep, and stream data that decodes to far more than it holds. Each is declared
// here once; the document layer's own bounds (field trees, name trees, outlines) sit beside its
// views.

#include <cstddef>
#include <cstdint>

namespace vellum::pdf {

// A stream's data decodes to at most this many bytes; the decoders' output is counted as it is
// made, so a small stream that would inflate past it stops there and is refused.
inline constexpr std::size_t kMaxDecodedStream = std::size_t{256} << 20;  // 256 MiB

// A predictor's row (Colors × BitsPerComponent × Columns bits) is at most this many bytes: the
// decoder holds two rows before any data arrives, and a row wider than any picture's is refused
// before either is allocated.
inline constexpr std::uint64_t kMaxPredictorRowBytes = std::uint64_t{16} << 20;  // 16 MiB

// References followed from a value to the object it stands for, counting each stored object
// that is itself a reference (files never hold one; edits may): a longer chain is a loop and
// leads nowhere.
inline constexpr int kMaxReferenceChain = 32;

// Levels of the page tree: a walk down Kids descends at most this many Pages nodes below the
// root, a walk up Parent visits at most this many nodes.
inline constexpr int kMaxPageTreeLevels = 64;

// The text of one object read again because qpdf could not hold an integer in it (see the
// reader): a longer object stays as qpdf read it.
inline constexpr std::size_t kMaxRereadObjectText = std::size_t{1} << 20;

// Unused object numbers a whole file's cross-reference section lists as free, so that it is one
// subsection from 0; a file with more (sparse numbers up to millions) keeps its subsections
// rather than a table of that many lines.
inline constexpr std::uint64_t kMaxFreeEntriesWritten = std::uint64_t{1} << 20;

// Where readers look for the newest startxref: the file's last this many bytes (the 1024 that
// %%EOF must lie in, as qpdf takes it, and room for the keyword and its number).
inline constexpr std::size_t kStartxrefTailBytes = 1054;

}  // namespace vellum::pdf
