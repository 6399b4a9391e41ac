#pragma once
// Pieces the page and XObject redaction share: content decoded strictly, the fonts the filter
// measures with, where a resource dictionary lives, and the names a content stream uses.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/redact/filter.hpp"
#include "vellum/redact/xobjects.hpp"

namespace vellum::redact::detail {

// A stream's data through its filters; the decoder's message when they cannot be undone (its
// stored bytes are no content to filter).
std::expected<pdf::Bytes, std::string> decoded_stream(const doc::DocModel& model, pdf::ObjectRef ref);

// Every font of the resources as the filter measures with it (fonts.cpp): widths where they are
// known, and how far its glyphs reach below and above the baseline.
FontWidthsMap redaction_font_widths(const pdf::Document& doc, const pdf::Dictionary& resources);

// Where the category's dictionary of the Resources that an object holds itself lives; nothing
// when it holds no Resources dictionary or no such category dictionary.
std::optional<ResourcePlace> own_resource_place(const pdf::Document& doc, pdf::ObjectRef owner,
                                                std::string_view category);
// The same for a page, whose Resources may come from an ancestor (kMaxResourceInheritance).
std::optional<ResourcePlace> page_resource_place(const pdf::Document& doc, pdf::ObjectRef page,
                                                 std::string_view category);
// The dictionary at a place, for change where it lives; nullptr when it is not there any more.
pdf::Dictionary* dict_at_place(pdf::Document& doc, const ResourcePlace& place, std::string_view category);
const pdf::Dictionary* dict_at_place(const pdf::Document& doc, const ResourcePlace& place, std::string_view category);

// The resource names that operations use of a category: "XObject" (Do), "Properties" (BDC,
// DP), "Pattern" (scn, SCN) or "Shading" (sh).
std::set<std::string> names_used(std::span<const pdf::ContentOperation> operations, std::string_view category);

// A property list without what a reader takes for a span's text or a picture's description,
// nor the text a header or footer artifact holds as Contents.
void drop_alternate_text(pdf::Dictionary& dict);

// Entries a redacted copy of an image or form must not carry: other renderings of the old
// picture and data about it.
void drop_old_pictures(pdf::Dictionary& dict);

inline constexpr int kMaxResourceInheritance = 64;

// The resource categories whose names a redaction can leave unused: what it took out of the
// content must not stay in the file through them.
inline constexpr const char* kPrunedCategories[] = {"XObject", "Properties", "Pattern", "Shading"};

}  // namespace vellum::redact::detail

namespace vellum::redact::detail {

// The names of a category that content uses, with those used by the forms without Resources
// of their own that it draws (they draw from the same dictionaries), at most kMaxFormDepth
// levels down. all is set when some of that content cannot be read: then every name counts.
struct UsedNames {
  std::set<std::string> names;
  bool all = false;
  bool uses(const std::string& name) const { return all || names.contains(name); }
};
UsedNames used_with_inheriting_forms(const doc::DocModel& model, std::span<const pdf::ContentOperation> operations,
                                     const pdf::Dictionary* xobjects, std::string_view category);

// A soft mask's group without a BBox reaches this far every way (its own space).
inline constexpr double kUnboundedGroup = 1e6;

// Everything the filter looks up in a resource dictionary (resource_hits.cpp); the lookups
// refer to the model, the resources, the table and the fonts, which must outlive the answer.
FilterResources resource_lookups(const doc::DocModel& model, const pdf::Dictionary& resources,
                                 const XObjectTable& xobjects, const FontWidthsMap& fonts, std::optional<Area> clip);

// A resource entry to point at a redacted copy.
struct Repointed {
  std::string category;
  std::string name;
  pdf::ObjectRef object;
};

// What redacting inside resources adds to a redaction's outcome.
struct ResourceTally {
  std::uint64_t count = 0;
  std::vector<WholeRemoval> removed_whole;
};

// Redacts inside the tiling patterns and soft-mask groups the filter reported (as new
// objects), and copies the Type3 fonts whose glyph procedures nothing shows any more without
// them; answers the entries of the resources to point at the copies. depth is that of the forms
// the content draws (0 for a page's). Errors: those of redact_xobject.
std::expected<std::vector<Repointed>, RedactError> redact_resource_hits(doc::DocModel& model,
                                                                        const pdf::Dictionary& resources,
                                                                        const ContentFilterResult& filtered,
                                                                        std::uint32_t depth, const XObjectScope& scope,
                                                                        ResourceTally& tally);

// The image branch of redact_xobject (pixels.cpp).
std::expected<XObjectRedaction, RedactError> redact_image_xobject(doc::DocModel& model, pdf::ObjectRef object,
                                                                  std::span<const Area> areas);

}  // namespace vellum::redact::detail

namespace vellum::redact::detail {

// The areas of one page.
struct AnnotationAreas {
  std::uint32_t page_index = 0;
  std::span<const Area> areas;
};

// Every annotation of a page whose normalised Rect overlaps one of its areas (strictly) goes,
// Links included, with its Popup, and a Popup's parent with it; references to them (Popup, IRT,
// the structure tree's OBJR) go too. A widget leaves its field; a field left without widgets
// leaves the field tree and CO, and the form then drops its XFA. Errors: Doc.
std::expected<void, RedactError> remove_annotations_over(doc::DocModel& model, const doc::PageLookup& pages,
                                                         std::span<const AnnotationAreas> over);

// The page's pictures of itself (Thumb, PieceInfo) go.
void remove_page_pictures(doc::DocModel& model, pdf::ObjectRef page);
// The packet's thumbnails go; a packet that holds thumbnails and cannot be rewritten goes whole.
void remove_packet_thumbnails(doc::DocModel& model);

}  // namespace vellum::redact::detail
