#pragma once
// A document's descriptive properties as the Info dictionary (with the XMP packet as fallback)
// gives them, and the four the user can edit. The document operations that read and write
// them work on the document model; the pieces here are pure.

#include <optional>
#include <string>
#include <string_view>

namespace vellum::metadata {

// What reading a document's properties answers. A text that is present is never blank.
struct DocProperties {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> created;   // ISO text of CreationDate, its zone as written
  std::optional<std::string> modified;  // ISO text of ModDate
  bool has_xmp = false;

  friend bool operator==(const DocProperties&, const DocProperties&) = default;
};

// The four editable properties to write. The caller has already put the old value in place
// of one that stays unchanged; an empty or blank text removes the entry.
struct PropertiesUpdate {
  std::string title;
  std::string author;
  std::string subject;
  std::string keywords;
};

// A change of the four editable properties as the user asks for it: one that is absent keeps
// its value, an empty or blank text removes it.
struct PropertiesChange {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
};

// The update that applies change over the current properties.
PropertiesUpdate properties_update(const DocProperties& current, const PropertiesChange& change);

// What writing the properties did to the XMP packet.
enum class XmpOutcome { NoPacket, Rewritten, Removed };

// The canonical keyword list: split at ",", each piece trimmed of white space, empty pieces
// dropped, joined with ", ". "a,b ,, c" becomes "a, b, c"; commas and blanks alone become "".
std::string normalise_keywords(std::string_view text);

}  // namespace vellum::metadata
