#pragma once
// The bounds of the document layer's walks over structures a hostile file can make loop or run
// absurdly deep, each declared once. The object model's own bounds (reference chains, page-tree
// levels) come from vellum/pdf/limits.hpp; these are the document structures above it. Every
// walk also visits each node at most once, so a bound only cuts what repeats without looping.

#include <cstddef>
#include <cstdint>

#include "vellum/pdf/limits.hpp"

namespace vellum::doc {

using pdf::kMaxPageTreeLevels;
using pdf::kMaxReferenceChain;

// Field trees: a walk up a field's Parent chain visits at most this many nodes, and a walk down
// Kids reaches fields at most this many levels below the form's Fields.
inline constexpr int kMaxFieldLevels = 64;
// An extract filters the field lists of its form to this depth: a Kids list this many levels
// below Fields, or deeper, holds no field that is kept.
inline constexpr int kMaxFieldFilterDepth = 33;
// The form layer's readers of one field (its full name, the entries it inherits) visit at most
// this many dictionaries up Parent: the field or widget itself and 31 ancestors. They keep no
// visited set, so a looping chain simply ends here.
inline constexpr int kMaxFieldParentChain = 32;

// A page's annotations written in its Annots array itself (not by reference) are named by their
// place among them, which a reference's 16-bit generation holds: later ones are not listed.
inline constexpr std::size_t kMaxDirectAnnotations = 65536;

// Name trees are searched and pruned at most this many levels below their root.
inline constexpr int kMaxNameTreeDepth = 32;
// A destination may name another destination by name at most this many times in a row.
inline constexpr int kMaxNamedDestinations = 4;

// Outlines: items below this depth (the top level is depth 0) are not read, and at most this
// many items are read in one call.
inline constexpr int kMaxOutlineDepth = 31;
inline constexpr std::size_t kOutlineItemBudget = 20000;

// Drawing one page decodes at most this many bytes from its streams in all (its content, and
// each form, image, font, ... it draws, each counted once); each stream, and the page's content
// streams together (a reader joins them into one), at most pdf::kMaxDecodedStream.
inline constexpr std::uint64_t kMaxPageDecodedBytes = std::uint64_t{1} << 30;  // 1 GiB
// An inline image's dictionary (BI to ID in a content stream) is read for at most this many
// bytes; one that runs longer is counted as past the bounds, its size being unknown.
inline constexpr std::size_t kMaxInlineImageDictionary = std::size_t{64} << 10;

// A request lists at most this many pages to copy, stamp or mark, each entry costing the work of
// a page (a page may be listed more than once, so a list may be longer than the document): a
// longer list is refused before any of it is done.
inline constexpr std::size_t kMaxListedPages = 100'000;

// The structure tree is walked at most this many levels below StructTreeRoot.
inline constexpr int kMaxStructTreeDepth = 64;

// A value copied for a duplicated page is copied this many arrays deep; references nested
// deeper stay references, so arrays that hold themselves end.
inline constexpr int kMaxCopyDepth = 64;

// Content walks that follow form XObjects (the survey of where images are drawn) enter forms
// at most this many levels deep, and resources found without measuring them as deep again.
inline constexpr int kMaxFormNesting = 8;
// Such a walk enters at most this many form draws in all: forms that draw other forms many
// times over would otherwise multiply into a walk without end. Forms beyond it count as not
// measured.
inline constexpr std::size_t kMaxFormDraws = 100000;

}  // namespace vellum::doc
