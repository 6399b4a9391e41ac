/*
 * Turns the wire descriptions of commands into TypeScript text. `arguments` and `reply` each walk
 * a type with `reach`, which collects the named types beneath it in `named_`, and then return the
 * type as an expression that refers to those names. `declarations` prints the collected types, so
 * it belongs after the last of those calls. The direction of travel is collected too, because a
 * key that may be missing from a request may still be certain in a reply. Two different types
 * under one name are remembered and reported only at the end.
 */
#include "vellum/records/typescript.hpp"

#include "record_codec.hpp"

#include <algorithm>

namespace vellum::records {

namespace {

using detail::FieldEntry;
using detail::Presence;
using detail::RecordInfo;
using detail::UnionInfo;
using detail::WireKind;

// Bits of one mask: a type used in both a request and a reply ends up with 1 | 2 = 3.
constexpr unsigned kSent = 1;
constexpr unsigned kReceived = 2;

// "struct DocInfo" -> "DocInfo"; nothing for "struct variant SplitMode::EveryN".
std::string_view simple_name(std::string_view expected, std::string_view prefix) {
  if (!expected.starts_with(prefix)) return {};
  const std::string_view rest = expected.substr(prefix.size());
  // For a variant's payload the rest is `variant SplitMode::EveryN`, which fails on its space and
  // colons. Such records stay nameless and are written in place. The result is a view into
  // `expected` and lives only as long as that text.
  const bool simple = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return simple ? rest : std::string_view{};
}

// An empty result means the type has no declaration and is spelled out wherever it is used. That
// also holds for an enumeration whose `name` is empty.
std::string_view declared_name(const WireType& type) {
  switch (type.kind) {
    case WireKind::Record: return simple_name(type.record->expected, "struct ");
    case WireKind::Union: return simple_name(type.union_info->expected, "internally tagged enum ");
    case WireKind::Enumeration: return type.name;
    default: return {};
  }
}

// Compares the addresses of the static descriptions, not their contents, so two records with
// identical fields still count as different. Element types are not compared; it is called only for
// types that have a declared name.
bool same_type(const WireType& a, const WireType& b) {
  return a.kind == b.kind && a.record == b.record && a.union_info == b.union_info && a.names.data() == b.names.data();
}

bool is_identifier(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::string property_name(std::string_view key) { return is_identifier(key) ? std::string(key) : quoted(key); }

// Calls each(field) for the record's own keys, the flattened records' keys in their place.
template <class Each>
void for_each_key(const RecordInfo& info, Each&& each) {
  for (const FieldEntry& field : info.fields) {
    // The recursion passes the same callable on, so keys of nested flattened records arrive in one
    // sequence, at the place where the flattened field stood.
    if (field.flattened != nullptr) {
      for_each_key(*field.flattened, each);
    } else {
      each(field);
    }
  }
}

// Either direction is enough to loosen the key. With mask 3, a field that is optional in requests
// gets `?:` even if replies always contain it, since both uses share one declaration.
bool key_may_be_absent(const FieldEntry& field, unsigned directions) {
  return ((directions & kSent) != 0 && field.presence != Presence::Required) ||
         ((directions & kReceived) != 0 && field.omit_when_none);
}

// Declared early because the functions call each other in a circle: expression, properties,
// property, expression. A declared name ends the circle, so a named record may contain itself.
std::string expression(const WireType& type, unsigned directions);

std::string property(const FieldEntry& field, unsigned directions) {
  return property_name(field.key) + (key_may_be_absent(field, directions) ? "?: " : ": ") +
         expression(field.type(), directions);
}

// The properties of a record, one string each.
std::vector<std::string> properties(const RecordInfo& info, unsigned directions) {
  std::vector<std::string> out;
  for_each_key(info, [&](const FieldEntry& field) { out.push_back(property(field, directions)); });
  return out;
}

std::string object_literal(std::vector<std::string> members) {
  // In TypeScript `{}` accepts nearly any value that is not null or undefined; this form admits
  // only an object without keys.
  if (members.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i != 0) out += "; ";
    out += members[i];
  }
  return out + " }";
}

std::vector<std::string> variant_types(const UnionInfo& info, unsigned directions) {
  std::vector<std::string> out;
  for (const detail::VariantEntry& variant : info.variants) {
    // The tag comes first, with its literal as the type, and the payload's keys sit beside it: `{
    // kind: 'highlight'; quads: ... }`. A variant without payload is just the tag.
    std::vector<std::string> members{property_name(info.tag_key) + ": " + quoted(variant.tag)};
    if (variant.payload != nullptr) {
      for (std::string& member : properties(*variant.payload, directions)) members.push_back(std::move(member));
    }
    out.push_back(object_literal(std::move(members)));
  }
  return out;
}

std::vector<std::string> literals(std::span<const std::string_view> names) {
  std::vector<std::string> out;
  for (std::string_view name : names) out.push_back(quoted(name));
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The type written in place: its name when it is declared, else its whole shape.
std::string expression(const WireType& type, unsigned directions) {
  if (const std::string_view name = declared_name(type); !name.empty()) return std::string(name);
  switch (type.kind) {
    case WireKind::Null: return "null";
    case WireKind::Boolean: return "boolean";
    case WireKind::Number: return "number";
    case WireKind::String: return "string";
    case WireKind::Optional: return expression(type.element(), directions) + " | null";
    case WireKind::List: {
      const std::string element = expression(type.element(), directions);
      // `[]` binds tighter than `|`, so `string | null` must become `(string | null)[]`. The
      // search is purely textual and also finds a bar inside an object type, where the extra
      // parentheses change nothing.
      return element.find('|') == std::string::npos ? element + "[]" : "(" + element + ")[]";
    }
    case WireKind::Tuple: {
      // A tuple has one element type, repeated: length 4 of numbers gives `[number, number,
      // number, number]`.
      const std::vector<std::string> elements(type.length, expression(type.element(), directions));
      return "[" + joined(elements, ", ") + "]";
    }
    case WireKind::Map: return "Record<string, " + expression(type.element(), directions) + ">";
    case WireKind::Record: return object_literal(properties(*type.record, directions));
    case WireKind::Enumeration: return joined(literals(type.names), " | ");
    case WireKind::Union: return joined(variant_types(*type.union_info, directions), " | ");
  }
  return "unknown";
}

std::string alternatives_declaration(std::string_view name, const std::vector<std::string>& alternatives) {
  std::string out = "export type " + std::string(name) + " =";
  for (const std::string& alternative : alternatives) out += "\n\t| " + alternative;
  return out + ";\n";
}

std::string declaration(std::string_view name, const WireType& type, unsigned directions) {
  switch (type.kind) {
    case WireKind::Record: {
      std::string out = "export interface " + std::string(name) + " {\n";
      for (const std::string& member : properties(*type.record, directions)) out += "\t" + member + ";\n";
      return out + "}\n";
    }
    case WireKind::Union: return alternatives_declaration(name, variant_types(*type.union_info, directions));
    // Only records, unions and enumerations have declared names, so what is left here is an
    // enumeration.
    default: return alternatives_declaration(name, literals(type.names));
  }
}

}  // namespace

void TypeScriptDeclarations::reach(const WireType& type, unsigned directions) {
  if (const std::string_view name = declared_name(type); !name.empty()) {
    // Keeps a pointer to the type, not a copy: the WireType has to outlive the call and stay valid
    // until `declarations` has run.
    auto [it, inserted] = named_.try_emplace(std::string(name), Named{&type, 0});
    if (!same_type(*it->second.type, type)) {
      // Only the first clash is kept, and the walk does not go below the second type.
      if (clash_.empty()) clash_ = name;
      return;
    }
    // Also ends the walk for types that contain themselves. A new direction goes on: after 1, a
    // visit with 2 gives 3 and descends again, so the nested types gain the bit as well; another
    // visit with 2 stops here.
    if ((it->second.directions | directions) == it->second.directions) return;  // seen this way already
    it->second.directions |= directions;
  }
  switch (type.kind) {
    case WireKind::Optional:
    case WireKind::List:
    case WireKind::Tuple:
    case WireKind::Map: reach(type.element(), directions); break;
    case WireKind::Record:
      for_each_key(*type.record, [&](const FieldEntry& field) { reach(field.type(), directions); });
      break;
    case WireKind::Union:
      for (const detail::VariantEntry& variant : type.union_info->variants) {
        if (variant.payload == nullptr) continue;
        // Only the payload's keys are visited, not the payload as a type, because its properties
        // are written inside the union and need no declaration.
        for_each_key(*variant.payload, [&](const FieldEntry& field) { reach(field.type(), directions); });
      }
      break;
    default: break;
  }
}

std::string TypeScriptDeclarations::arguments(std::span<const ArgumentType> arguments) {
  std::vector<std::string> members;
  for (const ArgumentType& argument : arguments) {
    reach(*argument.type, kSent);
    // An argument that may be absent is one that may be null (bind_argument).
    const bool optional = argument.type->kind == WireKind::Optional;
    members.push_back(property_name(argument.key) + (optional ? "?: " : ": ") + expression(*argument.type, kSent));
  }
  return object_literal(std::move(members));
}

std::string TypeScriptDeclarations::reply(const WireType& type) {
  reach(type, kReceived);
  return expression(type, kReceived);
}

std::expected<std::string, std::string> TypeScriptDeclarations::declarations() const {
  // A clash fails the whole output, since an expression already returned could mean either type by
  // that name.
  if (!clash_.empty()) return std::unexpected("two wire types are named " + clash_);
  std::string out;
  for (const auto& [name, named] : named_) {
    // Each declaration ends with its own newline, so this one makes a blank line between two.
    if (!out.empty()) out += '\n';
    out += declaration(name, *named.type, named.directions);
  }
  return out;
}

}  // namespace vellum::records
