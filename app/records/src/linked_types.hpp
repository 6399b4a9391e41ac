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
VELLUM_RECORDS_EXTERN_READER(vellum::services::CompressPreset);
VELLUM_RECORDS_EXTERN_WRITER(vellum::services::CompressPreset);
VELLUM_RECORDS_EXTERN_READER(vellum::flows::OnConflict);
VELLUM_RECORDS_EXTERN_WRITER(vellum::flows::OnConflict);
VELLUM_RECORDS_EXTERN_READER(vellum::services::RedactionCategory);
VELLUM_RECORDS_EXTERN_WRITER(vellum::services::RedactionCategory);
VELLUM_RECORDS_EXTERN_WRITER(vellum::services::RedactArea);
VELLUM_RECORDS_EXTERN_WRITER(vellum::redact::WholeRemoval);
