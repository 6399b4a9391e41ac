#pragma once
// The interactive form's entries in the catalog's AcroForm: the top-level Fields array, the
// default-resource fonts in DR, and other AcroForm keys. Field and widget objects are built by
// the form layer. An AcroForm held directly in the catalog is first moved into an object of
// its own (doc_acroform_ref), which stays moved even when the operation then fails.
//
// Errors common to all: NoPagesRoot when the trailer's Root is not a reference; Load for an
// object that cannot be fetched; NotADictionary for a catalog, AcroForm, DR or Font that is
// not a dictionary, or for a Fields reference to something that is not an array.

#include <expected>
#include <string_view>

#include "vellum/doc/model.hpp"

namespace vellum::doc {

// Appends a reference to Fields (creating the AcroForm, or Fields, when missing).
// Errors: NoPagesRoot; Load; NotADictionary.
std::expected<void, DocError> doc_add_form_field(DocModel& model, ObjectRef field);

// Removes every reference to the field from the top-level Fields (a kid of another field is
// not looked for) and answers whether there was one. Without an AcroForm nothing is made and
// false is answered; when the field is not in Fields nothing is written (beyond moving an
// AcroForm out of the catalog). Errors: NoPagesRoot; Load; NotADictionary.
std::expected<bool, DocError> doc_remove_form_field(DocModel& model, ObjectRef field);

// Makes sure DR's Font holds resource_name; when it does not, adds a Type1 font dictionary
// with base_font as BaseFont under that name (for example "Helv" with "Helvetica", "ZaDb"
// with "ZapfDingbats"). An existing entry of that name is kept whatever it holds. Answers the
// AcroForm's reference. Errors: NoPagesRoot; Load; NotADictionary.
std::expected<ObjectRef, DocError> doc_ensure_form_font(DocModel& model, std::string_view resource_name,
                                                        std::string_view base_font);

// Sets every entry on the AcroForm in order (an existing key keeps its place and takes the new
// value) and answers the AcroForm's reference. Errors: NoPagesRoot; Load; NotADictionary.
std::expected<ObjectRef, DocError> doc_set_acroform_entries(DocModel& model, const pdf::Dictionary& entries);

}  // namespace vellum::doc
