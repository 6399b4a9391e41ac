/*
 * Lists the signature dictionaries of an open document and places new signature appearances on a
 * page, either as vector outlines or as RGBA pixels. Listing reads a snapshot and changes nothing.
 * Both placing calls first reduce the caller's stamp to a placement with a normalised rectangle,
 * then run their builder inside edit_document. Typed text takes one step more: its font arrives as
 * base64, is decoded and outlined, and the result has the type that add_vector_signature takes.
 */
#include "vellum/services/signatures.hpp"

#include <cmath>

#include "annot_errors.hpp"
#include "vellum/annot/signatures.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/base64.hpp"

namespace vellum::services {

std::expected<std::vector<SignatureInfo>, session::SessionError> list_signatures(session::SessionState& state,
                                                                                 session::Handle handle) {
  // The open model is the working copy's revision as loading its bytes gives it: a copy of it
  // (sharing its objects) is looked at object by object with no lock held, without reading the
  // file again or keeping what had not been read.
  auto snapshot = session::snapshot_document(state, handle);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // The objects and the byte length come from the same snapshot, so the scan sees one revision
  // even if the document is edited meanwhile.
  const std::vector<annot::SignatureDictInfo> scanned =
      annot::scan_signature_dicts(snapshot->model.document, snapshot->model.bytes.size());
  std::vector<SignatureInfo> out;
  out.reserve(scanned.size());
  for (const annot::SignatureDictInfo& s : scanned) {
    // byte_range_sound is the scan's own finding, copied as it is. The closing false is a fixed
    // value for every entry, not something the scan reported.
    out.push_back(SignatureInfo{s.subfilter, s.reason, s.name, s.signing_time, s.byte_range_sound, false});
  }
  return out;
}

// The label only serves the error text: "font" gives "signature font is not valid base64: "
// followed by the decoder's message.
std::expected<session::Bytes, session::SessionError> decode_base64_labeled(std::string_view text,
                                                                           std::string_view label) {
  auto bytes = util::decode_base64(text);
  if (!bytes) {
    return std::unexpected(session::SessionError::annot("signature " + std::string(label) +
                                                        " is not valid base64: " + bytes.error().message()));
  }
  // Moved out of the std::expected, so a large font is not copied on its way to the caller.
  return std::move(*bytes);
}

std::expected<annot::VectorSignatureDto, session::SessionError> outline_typed_signature(std::string_view font_base64,
                                                                                        std::string_view text) {
  auto font = decode_base64_labeled(font_base64, "font");
  if (!font) return std::unexpected(std::move(font.error()));
  auto typed = annot::typed_signature_path(*font, text);
  // The outlining error has its own type and has to be lifted; the decoding error above is a
  // SessionError already and is only moved on.
  if (!typed) return std::unexpected(session::lift_error(std::move(typed.error())));
  return std::move(*typed);
}

// Accepts a rectangle given by any two opposite corners: x0 = 200 and x1 = 100 come out as 100 and
// 200. A coordinate stays NaN only when both of its pair are NaN.
util::Rect normalised_signature_rect(const util::Rect& r) {
  // fmin and fmax take the other value when one is NaN.
  return util::Rect{std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1)};
}

namespace {

// Both kinds of signature get their placement here, so the builders receive x0 <= x1 and y0 <= y1
// for ordinary numbers whichever way the rectangle was drawn.
annot::SignaturePlacement placement_of(const SignatureStamp& stamp) {
  return annot::SignaturePlacement{normalised_signature_rect(stamp.rect), stamp.contents, stamp.modified};
}

}  // namespace

std::expected<session::DocInfo, session::SessionError> add_vector_signature(session::SessionState& state,
                                                                            session::Handle handle,
                                                                            const SignatureStamp& stamp,
                                                                            const annot::VectorSignatureDto& signature,
                                                                            const std::array<float, 3>& color) {
  const annot::SignaturePlacement placement = placement_of(stamp);
  // The lambda captures by reference; the arguments and the local placement outlive the
  // edit_document call that uses them.
  return session::edit_document(state, handle, [&](doc::DocModel& model) {
    return annot::build_vector_signature(model, stamp.page_index, signature, color, placement);
  });
}

std::expected<session::DocInfo, session::SessionError> add_image_signature(session::SessionState& state,
                                                                           session::Handle handle,
                                                                           const SignatureStamp& stamp,
                                                                           std::uint32_t width, std::uint32_t height,
                                                                           const session::Bytes& rgba) {
  const annot::SignaturePlacement placement = placement_of(stamp);
  return session::edit_document(state, handle, [&](doc::DocModel& model) {
    return annot::build_image_signature(model, stamp.page_index, {rgba, width, height}, placement);
  });
}

}  // namespace vellum::services
