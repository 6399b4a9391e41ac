#pragma once
// A document's descriptive metadata on its model: reading Title, Author, Subject, Keywords,
// Creator, Producer and the two dates from the Info dictionary (the XMP packet filling in the
// four editable ones Info lacks), writing the four editable ones with the XMP packet brought
// into line, and stamping ModDate after an edit. Producer, Creator and CreationDate are never
// written. Works on the model in memory; saving is the caller's business.

#include <cstdint>
#include <expected>

#include "vellum/doc/model.hpp"
#include "vellum/metadata/properties.hpp"

namespace vellum::metadata {

// Sets Info's ModDate to the PDF date of now (seconds since 1970, UTC), adding an Info
// dictionary when the file has none. Never fails.
void doc_stamp_mod_date(doc::DocModel& model, std::int64_t now);

// Never fails: whatever cannot be read (a missing Info, a value that is not a string held
// directly, undecodable text, an unreadable or non-UTF-8 packet, an unparsable date) counts as
// absent. Texts are trimmed of white space; the Info value wins over the packet's.
DocProperties doc_read_properties(const doc::DocModel& model);

// Writes the four properties (a blank one removes its entry; keywords are normalised), sets
// ModDate to now, and rewrites the catalog's XMP packet to agree, or removes the packet when it
// cannot be rewritten. Errors: the DocError of taking the packet stream's dictionary for
// change (Load, NotADictionary), after Info has been written.
std::expected<XmpOutcome, doc::DocError> doc_write_properties(doc::DocModel& model, const PropertiesUpdate& update,
                                                              std::int64_t now);

// doc_write_properties of the change applied over the properties the model holds now.
// Errors: those of doc_write_properties.
std::expected<XmpOutcome, doc::DocError> doc_change_properties(doc::DocModel& model, const PropertiesChange& change,
                                                               std::int64_t now);

}  // namespace vellum::metadata
