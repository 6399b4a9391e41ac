#pragma once
// The types one record file describes and others embed (through Linked<T>), declared once here
// for every record file: each uses the describing file's instantiations rather than making its
// own without the tables, and a file compiled in one unit with the describing file sees the
// declaration before the definition.

#include "instantiate.hpp"
#include "vellum/flows/flow.hpp"
#include "vellum/services/compress.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/session/state.hpp"

VELLUM_RECORDS_EXTERN_WRITER(vellum::session::DocInfo);
VELLUM_RECORDS_EXTERN_READER(vellum::session::CompressPreset);
VELLUM_RECORDS_EXTERN_WRITER(vellum::session::CompressPreset);
VELLUM_RECORDS_EXTERN_READER(vellum::session::OnConflict);
VELLUM_RECORDS_EXTERN_WRITER(vellum::session::OnConflict);
VELLUM_RECORDS_EXTERN_READER(vellum::session::RedactionCategory);
VELLUM_RECORDS_EXTERN_WRITER(vellum::session::RedactionCategory);
VELLUM_RECORDS_EXTERN_WRITER(vellum::session::RedactArea);
VELLUM_RECORDS_EXTERN_WRITER(vellum::redact::WholeRemoval);
