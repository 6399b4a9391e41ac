#pragma once
// The tests' hand-made documents loaded into a model, and their objects read back. A failure
// fails the test and gives an empty value, so the test goes on to show what else differs.

#include <cstdint>
#include <map>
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

// A document made from object bodies by their numbers; numbers left out hold no object.
inline DocModel load_numbered(const std::map<std::uint32_t, std::string>& objects,
                              const std::string& trailer = "/Root 1 0 R") {
  std::vector<std::string> bodies(objects.empty() ? 0 : objects.rbegin()->first, "null");
  for (const auto& [number, body] : objects) bodies[number - 1] = body;
  return load(bodies, trailer);
}

inline pdf::Dictionary dict_of(const DocModel& model, ObjectRef ref) {
  auto dict = doc_dict(model, ref);
  EXPECT_TRUE(dict) << pdf::to_string(ref) << (dict ? "" : " " + dict.error().message());
  return dict ? *dict : pdf::Dictionary{};
}

}  // namespace vellum::doc::test
