#pragma once
// The kinds the annotation layer's errors take in the session: Annot for building and listing
// annotations and signature stamps, Doc for markup removal and flattening.

#include "vellum/annot/error.hpp"
#include "vellum/annot/flatten.hpp"
#include "vellum/annot/markup.hpp"
#include "vellum/session/error.hpp"

namespace vellum::session {

template <>
struct LowerErrorKind<annot::AnnotError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Annot;
};
template <>
struct LowerErrorKind<annot::MarkupError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

template <>
struct LowerErrorKind<annot::FlattenError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

}  // namespace vellum::session
