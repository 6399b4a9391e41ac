#pragma once
// New documents from whole files: the chosen pages of one file (extract), one file per group of
// a split plan (split), several files one after the other (merge).
//
// Each call parses its own copies of the given bytes and answers the new file's bytes; none
// touches a DocModel, a file or any state, so any thread may call them. Sources must be
// decrypted first (the session's working copies are): an encrypted source is refused with Load
// "the document is encrypted", since writing it out would either keep an Encrypt entry over
// plain objects or silently drop its protection.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_ranges.hpp"
#include "vellum/doc/pages_error.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::doc {

// A document of the source's pages at the given zero-based indices, in that order (a page
// given twice appears twice, the later ones as copies without annotations). The page tree
// becomes one level deep with every inherited attribute copied onto the pages; the form keeps
// only the fields with widgets on kept pages; the outline, the structure tree and the named
// destinations of pages left out are dropped, and any other reference to a page left out
// becomes null; objects nothing reaches any more are left out of the file.
// Errors: NoPagesSelected for no indices; Load (parse failure, encrypted source, an object the
// operation needs that cannot be read); PageOutOfRange { index, page count }; NoPagesRoot when
// the trailer's Root or the catalog's Pages is not a reference; Write.
std::expected<pdf::Bytes, PagesError> extract_pages(std::span<const std::uint8_t> source,
                                                    std::span<const std::uint32_t> indices);

// One extract per group of the plan, in plan order; the source is parsed once. Errors:
// NoPagesSelected for an empty plan (or an empty group); the errors of extract_pages, the first
// one ending the call.
std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(std::span<const std::uint8_t> source,
                                                                    const SplitPlan& plan);

// Finishes a part and answers its file (a title set and the part saved in full, for instance);
// nothing stops the split. Called in part order with the part's index and its model exactly as
// doc_load of the written cut would give it (or the error that loading gives), mostly without
// that cut ever being written or parsed.
using PartFinish = std::function<std::optional<pdf::Bytes>(std::expected<DocModel, DocError> part, std::size_t index)>;
// split_into_parts with each part finished before it is written, so a part is written once.
// Errors: those of split_into_parts (a failure to cut any part comes first), then Write for a
// part whose finish stopped the split.
std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(std::span<const std::uint8_t> source,
                                                                    const SplitPlan& plan, const PartFinish& finish);
// The same for a source already read (read_document of its bytes, or a lazy read of them, which
// answers alike): what it has converted is shared, not parsed again, and it is not changed.
// Errors: as above, without a parse failure.
std::expected<std::vector<pdf::Bytes>, PagesError> split_into_parts(const pdf::Document& source, const SplitPlan& plan,
                                                                    const PartFinish& finish);

// The pages of every source in order, source by source, in one flat page tree with each page's
// inherited attributes copied onto it. The catalog is the last source's (without Outlines,
// PageLabels, StructTreeRoot and MarkInfo; Metadata is the first source's); the form holds the
// fields of every source in source order, a top-level name already used by an earlier source
// renamed "<name>_2", "<name>_3", ... (unique against every full name), the default resources
// combined (the first source wins a clash), NeedAppearances when any source set it, no XFA.
// Info holds the first source's Title, Author, Subject, Keywords, Creator and CreationDate and
// a new ModDate. The file is PDF 1.5 (or the kept catalog's higher Version).
// Errors: NoMergeSources for none; Load; NoPagesInMerge; NoCatalogInMerge; Write.
std::expected<pdf::Bytes, PagesError> merge_documents(std::span<const pdf::Bytes> sources);
// merge_documents of files held as FileBytes, answering the merged file in memory grown as it is
// written (pdf::write_full_file), so it is never formatted twice nor copied. The sources are
// read, not kept. Errors: as merge_documents.
std::expected<pdf::FileBytes, PagesError> merge_files(std::span<const pdf::FileBytes> sources);

}  // namespace vellum::doc
