#pragma once
// Signatures in an open document: the signature dictionaries its working copy holds, visible
// signature stamps placed as edits, typed names outlined into vector signatures, and the Base64
// decoding of the pictures and fonts the signature commands carry.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/annot/signature.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::services {

// One signature dictionary of the file, as the page sees it. Nothing is verified.
struct SignatureInfo {
  std::optional<std::string> sub_filter;
  std::optional<std::string> reason;
  std::optional<std::string> name;
  std::optional<std::string> signing_time;
  bool byte_range_is_structurally_sound = false;
  bool is_verified = false;  // always false

  friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
};

// The signature dictionaries of the working copy as last saved (the open model's revision, its
// ranges judged against that revision's length), in object order. "docs" is held only to take a
// copy of the model; the objects are looked at without it, and the file is not read again.
// Errors: UnknownHandle.
std::expected<std::vector<SignatureInfo>, session::SessionError> list_signatures(session::SessionState& state,
                                                                                 session::Handle handle);

// Standard Base64 with canonical padding. Errors: Annot "signature <label> is not valid base64:
// <fault>" ("Invalid symbol 61, offset 5.", "Invalid padding", ...).
std::expected<session::Bytes, session::SessionError> decode_base64_labeled(std::string_view text,
                                                                           std::string_view label);

// The text set in the font (sent as Base64) as a vector signature; no document and no lock.
// Errors: Annot for the Base64 (label "font"), a font that cannot be read, characters it lacks,
// and a text that draws nothing.
std::expected<annot::VectorSignatureDto, session::SessionError> outline_typed_signature(std::string_view font_base64,
                                                                                        std::string_view text);

// Where a signature stamp goes and what it says.
struct SignatureStamp {
  std::uint32_t page_index = 0;
  util::Rect rect;                      // any two corners: normalised before placing
  std::optional<std::string> contents;  // the stamp's Contents
  std::optional<std::string> modified;  // its M, a PDF date written as given
};

// A vector signature filled in the colour, fitted into the rect. Errors: UnknownHandle; Annot
// for the path, a rect of no size and the page; and those of the edit sequence.
std::expected<session::DocInfo, session::SessionError> add_vector_signature(session::SessionState& state,
                                                                            session::Handle handle,
                                                                            const SignatureStamp& stamp,
                                                                            const annot::VectorSignatureDto& signature,
                                                                            const std::array<float, 3>& color);

// RGBA pixels (rows from the top) fitted into the rect. Errors: UnknownHandle; Annot "signature
// image is 7 bytes, not 2×1 RGBA", for a rect of no size and the page; and those of the edit
// sequence.
std::expected<session::DocInfo, session::SessionError> add_image_signature(session::SessionState& state,
                                                                           session::Handle handle,
                                                                           const SignatureStamp& stamp,
                                                                           std::uint32_t width, std::uint32_t height,
                                                                           const session::Bytes& rgba);

// [min x, min y, max x, max y] of the two corners; where one of two values is NaN the other is
// taken.
util::Rect normalised_signature_rect(const util::Rect& rect);

}  // namespace vellum::services
