#pragma once
// The page's TypeScript declarations of what travels between it and the back end, written from
// the record descriptions: a record as an interface, a union as a union of object types with
// its tag first, a named enumeration as a union of string literals. Numbers of every width are
// `number`, a value that may be null `T | null`, a fixed-length array a tuple, a string map
// `Record<string, T>`. Records named "struct <Name>" and unions named "internally tagged enum
// <Name>" are declared under that name; variant payloads and other records are written in place.
//
// A key that an argument may leave out (optional or defaulted) is optional (`key?:`) in what the
// page sends, a key that a reply leaves out when it holds nothing is optional in what it
// receives; a type that travels both ways takes both.
//
// One object collects what one generated file declares; it keeps pointers to the described
// types' constant tables only. Not for concurrent use.

#include "vellum/records/wire_type.hpp"

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vellum::records {

// One named argument of a command.
struct ArgumentType {
  std::string_view key;
  const WireType* type = nullptr;
};

class TypeScriptDeclarations {
 public:
  // The TypeScript type of a command's arguments, as one object of named arguments; an optional
  // argument's key may be left out. Without arguments: Record<string, never>.
  std::string arguments(std::span<const ArgumentType> arguments);
  // The TypeScript type of a reply.
  std::string reply(const WireType& type);

  // The `export` declarations of every named type met so far, sorted by name and separated by
  // blank lines. Error: two different types under one name, e.g. "two wire types are named
  // SearchHit".
  std::expected<std::string, std::string> declarations() const;

 private:
  struct Named {
    const WireType* type = nullptr;
    unsigned directions = 0;  // sent, received: bits 1 and 2
  };

  void reach(const WireType& type, unsigned directions);

  std::map<std::string, Named, std::less<>> named_;
  std::string clash_;  // the first name two types share
};

}  // namespace vellum::records
