#pragma once
// What the record tests ask of a reading: the value, the reader's text, or both.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "vellum/records/codec.hpp"

namespace vellum::records::checks {

// The value of a reading that must succeed (a failure is reported, and T{} answered).
template <class T>
T read_ok(const std::string& json_text) {
  auto read = read_json<T>(nlohmann::json::parse(json_text));
  EXPECT_TRUE(read) << json_text << ": " << (read ? "" : read.error().message());
  return read ? *read : T{};
}

// "" when the value reads, else the reader's text.
template <class T>
std::string outcome(const char* json_text) {
  auto read = read_json<T>(nlohmann::json::parse(json_text));
  return read ? std::string() : read.error().message();
}

// The reader's text of a reading that must fail; "(read)" when it reads.
template <class T>
std::string read_error(const std::string& json_text) {
  auto read = read_json<T>(nlohmann::json::parse(json_text));
  return read ? "(read)" : read.error().message();
}

}  // namespace vellum::records::checks
