#pragma once
// The kinds the annotation layer's errors take in the session: Annot for building and listing
// annotations and signature stamps, Doc for markup removal and flattening.

#include "vellum/annot/error.hpp"
#include "vellum/annot/flatten.hpp"
#include "vellum/annot/markup.hpp"
#include "vellum/session/error.hpp"

template <>
struct vellum::session::LowerErrorKind<vellum::annot::AnnotError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Annot;
};
template <>
struct vellum::session::LowerErrorKind<vellum::annot::MarkupError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

template <>
struct vellum::session::LowerErrorKind<vellum::annot::FlattenError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};
