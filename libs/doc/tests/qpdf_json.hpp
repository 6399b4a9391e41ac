#pragma once
// qpdf's JSON view of a file (qpdf --json=2), for the tests that hold what we read or wrote
// against what qpdf sees.

#include <string>

#include <nlohmann/json.hpp>

#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc::checks {

// One top-level key of qpdf's JSON ("qpdf", "pages", "acroform", "outlines"); a discarded
// value when qpdf gives no JSON.
inline nlohmann::json qpdf_json(const testsupport::fs::path& file, const std::string& key) {
  auto result = testsupport::run_command({"qpdf", "--json=2", "--json-key=" + key, file.string()});
  return nlohmann::json::parse(result.out, nullptr, false);
}

// A reference as qpdf's JSON writes it: "12 0 R".
inline std::string ref_text(ObjectRef ref) {
  return std::to_string(ref.number) + " " + std::to_string(ref.generation) + " R";
}

}  // namespace vellum::doc::checks
