#pragma once
// The tests' hand-made documents loaded into a model, and their objects read back. A failure
// fails the test and gives an empty value, so the test goes on to show what else differs.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc::test {

inline DocModel load_bytes(const pdf::Bytes& bytes) {
  auto model = doc_load(bytes);
  EXPECT_TRUE(model) << (model ? "" : model.error().message());
  return model ? std::move(*model) : DocModel{};
}

// A document made from object bodies by testsupport::build_pdf.
inline DocModel load(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R") {
  return load_bytes(testsupport::build_pdf(objects, trailer));
}

// A document made from objects with explicit numbers (gaps hold no object).
inline DocModel load_numbered(const std::vector<testsupport::NumberedObject>& objects,
                              const std::string& trailer = "/Root 1 0 R") {
  return load_bytes(testsupport::build_pdf(objects, trailer));
}

inline pdf::Dictionary dict_of(const DocModel& model, ObjectRef ref) {
  auto dict = doc_dict(model, ref);
  EXPECT_TRUE(dict) << pdf::to_string(ref) << (dict ? "" : " " + dict.error().message());
  return dict ? *dict : pdf::Dictionary{};
}

}  // namespace vellum::doc::test
