#pragma once
// Bounds on the walks over a document's structure, which a hostile file can make loop or run
// absurdly deep. Each is declared here once; the document layer's own bounds (field trees, name
// trees, outlines) sit beside its views.

#include <cstddef>

namespace vellum::pdf {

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

// The data one stream decodes to: a stream decoding to more is refused (a small stream can
// inflate without end).
inline constexpr std::size_t kMaxDecodedStream = std::size_t{256} << 20;

}  // namespace vellum::pdf
