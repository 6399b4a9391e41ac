// The page's TypeScript declarations written from the record descriptions: what is declared
// under a name and what is written in place, and which keys may be left out each way.

#include "instantiate.hpp"
#include "record_codec.hpp"
#include "vellum/records/typescript.hpp"
#include "vellum/services/pages.hpp"
#include "vellum/session/state.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wire_probe {

// Its description below gives no name, so its values are spelled out wherever it is used.
enum class Corner { TopLeft, BottomRight };
enum class Fit { Width, Page };  // declared under a name

struct Margins {
  std::optional<float> left;
  std::optional<float> right;
};

// One record that gathers the cases the declarations treat differently: a plain key, a default, a
// key dropped when none, a list with null elements, a map, a flattened record and a key that is no
// TypeScript identifier.
struct Stamp {
  std::string text;
  std::string anchor;               // defaulted
  std::optional<std::string> link;  // left out of replies when none
  std::vector<std::optional<Corner>> corners;
  std::map<std::string, Fit> fits;
  Margins margins;                            // flattened
  std::optional<std::uint32_t> content_type;  // key "content-type"
};

struct Erase {};
struct Move {
  std::int32_t dx = 0;
};
// The order of the alternatives matters: the variants table in the description has to list them
// the same way, which a static_assert there checks.
struct Edit {
  std::variant<Erase, Move, Stamp> value;
};

// First and Second differ in their field but are described under one record name, to provoke the
// name clash in the last test.
struct First {
  bool on = false;
};
struct Second {
  bool off = false;
};

// Handed to defaulted<> by address as a template argument, as the default for anchor.
std::string top_left() { return "topLeft"; }

}  // namespace wire_probe

namespace vellum::records::detail {

// The Describe specialisations must come before the reader and writer macros further down, because
// a template has to be specialised before its first use instantiates it.
template <>
struct Describe<wire_probe::Corner> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"topLeft", "bottomRight"};
};

template <>
struct Describe<wire_probe::Fit> {
  static constexpr Shape shape = Shape::Enumeration;
  // This one line makes the difference from Corner: with a name, the enumeration gets its own
  // "export type Fit" and users refer to it by that name.
  static constexpr std::string_view name = "Fit";
  static constexpr std::string_view names[] = {"width", "page"};
};

template <>
struct Describe<wire_probe::Margins> {
  static constexpr Shape shape = Shape::Record;
  // The two presence kinds differ in the description, but both fields end up as number | null with
  // the same mark in each direction tested here.
  static constexpr FieldEntry fields[] = {
      field<&wire_probe::Margins::left>("left", Presence::Optional),
      field<&wire_probe::Margins::right>("right", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct Margins", fields};
};

template <>
struct Describe<wire_probe::Stamp> {
  static constexpr Shape shape = Shape::Record;
  // The order of entries is the order of keys in the declaration. Flattened margins unfold where
  // their entry stands, so left and right land between fits and content-type.
  static constexpr FieldEntry fields[] = {
      field<&wire_probe::Stamp::text>("text"),
      defaulted<&wire_probe::Stamp::anchor, &wire_probe::top_left>("anchor"),
      field<&wire_probe::Stamp::link>("link", Presence::Optional).left_out_when_none(),
      field<&wire_probe::Stamp::corners>("corners"),
      field<&wire_probe::Stamp::fits>("fits"),
      flattened<&wire_probe::Stamp::margins>(),
      field<&wire_probe::Stamp::content_type>("content-type", Presence::Optional),
  };
  // The word after "struct" becomes the interface name, so changing this text renames the exported
  // type.
  static constexpr RecordInfo info{"struct Stamp", fields};
};

template <>
struct Describe<wire_probe::Move> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&wire_probe::Move::dx>("dx")};
  // This longer label does not show up in the output, since the move payload is written inside the
  // union.
  static constexpr RecordInfo info{"struct variant Edit::Move", fields};
};

template <>
struct Describe<wire_probe::Edit> {
  static constexpr Shape shape = Shape::Union;
  // erase has no fields, so it is a unit variant and contributes a tag alone. The other two take
  // their keys from the descriptions of Move and Stamp.
  static constexpr VariantEntry variants[] = {
      unit_variant<wire_probe::Edit, wire_probe::Erase>("erase"),
      variant<wire_probe::Edit, wire_probe::Move>("move"),
      variant<wire_probe::Edit, wire_probe::Stamp>("stamp"),
  };
  // Stops the build when the table and the std::variant list their alternatives in different
  // orders, where a payload could otherwise be paired with the wrong tag.
  static_assert(variants_in_order<wire_probe::Edit>(variants));
  // "op" is the key that carries the tag, and the last word of the label gives the exported name
  // Edit.
  static constexpr UnionInfo info{"op", "internally tagged enum Edit", variants, &alternative_index<wire_probe::Edit>};
};

// Two different records that claim one name.
template <>
struct Describe<wire_probe::First> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&wire_probe::First::on>("on")};
  static constexpr RecordInfo info{"struct Same", fields};
};
template <>
struct Describe<wire_probe::Second> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&wire_probe::Second::off>("off")};
  static constexpr RecordInfo info{"struct Same", fields};
};

}  // namespace vellum::records::detail

// Arguments need a reader and replies a writer. Stamp is tested both ways and has both, Edit
// travels only as an argument, and First and Second only as replies.
VELLUM_RECORDS_READER(wire_probe::Stamp);
VELLUM_RECORDS_WRITER(wire_probe::Stamp);
VELLUM_RECORDS_READER(wire_probe::Edit);
VELLUM_RECORDS_WRITER(wire_probe::First);
VELLUM_RECORDS_WRITER(wire_probe::Second);

// The library types used in the first test, split the same way: the three readers serve its
// arguments and the three writers its replies.
VELLUM_RECORDS_EXTERN_READER(std::optional<std::string>);
VELLUM_RECORDS_EXTERN_READER(std::uint64_t);
VELLUM_RECORDS_EXTERN_READER(vellum::services::SplitMode);
VELLUM_RECORDS_EXTERN_WRITER(vellum::session::DocInfo);
VELLUM_RECORDS_EXTERN_WRITER(std::vector<vellum::session::PageSizeDto>);
VELLUM_RECORDS_EXTERN_WRITER(std::vector<std::vector<std::uint32_t>>);

namespace {

using vellum::records::argument_wire_type;
using vellum::records::ArgumentType;
using vellum::records::reply_wire_type;
using vellum::records::TypeScriptDeclarations;

// On failure the error is reported and an empty string returned, so the caller's comparison still
// runs. The name clash test calls declarations() itself because it wants the error.
std::string declared(const TypeScriptDeclarations& types) {
  auto text = types.declarations();
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

TEST(TypeScript, RepliesAndArgumentsOfTheLibrarysOwnTypes) {
  TypeScriptDeclarations types;
  // reply does two things: it returns the type expression and remembers the named types it met for
  // declarations(). PageSizeDto is met before DocInfo here, yet the listing below comes out in
  // name order.
  EXPECT_EQ(types.reply(reply_wire_type<std::vector<vellum::session::PageSizeDto>>()), "PageSizeDto[]");
  EXPECT_EQ(types.reply(reply_wire_type<vellum::session::DocInfo>()), "DocInfo");
  // Lists of plain numbers need no declaration, so this call adds nothing to the listing.
  EXPECT_EQ(types.reply(reply_wire_type<std::vector<std::vector<std::uint32_t>>>()), "number[][]");
  EXPECT_EQ(types.reply(vellum::records::null_wire_type()), "null");
  // The entries hold the addresses of the wire types, not copies, so the objects behind them must
  // live as long as the array is used.
  const ArgumentType open[] = {{"path", &argument_wire_type<std::optional<std::string>>()},
                               {"pageCount", &argument_wire_type<std::uint64_t>()},
                               {"mode", &argument_wire_type<vellum::services::SplitMode>()}};
  // An optional argument gets both marks: "?" lets the key be absent and "| null" lets it be sent
  // empty.
  EXPECT_EQ(types.arguments(open), "{ path?: string | null; pageCount: number; mode: SplitMode }");
  // With no arguments the result is a type that admits no keys, where {} in TypeScript would
  // accept nearly any value.
  EXPECT_EQ(types.arguments({}), "Record<string, never>");
  // DocInfo has been met only as a reply, so the "?" on repaired means the writer may drop that
  // key. A box becomes a tuple of exactly four numbers, while page_sizes refers to its element
  // type by name.
  EXPECT_EQ(declared(types),
            "export interface DocInfo {\n"
            "\thandle: number;\n"
            "\tpage_count: number;\n"
            "\tpage_sizes: PageSizeDto[];\n"
            "\tcan_undo: boolean;\n"
            "\tcan_redo: boolean;\n"
            "\tis_dirty: boolean;\n"
            "\tfile_path: string;\n"
            "\trepaired?: boolean | null;\n"
            "}\n"
            "\n"
            "export interface PageSizeDto {\n"
            "\twidth: number;\n"
            "\theight: number;\n"
            "\trotation: number;\n"
            "\tbox: [number, number, number, number];\n"
            "}\n"
            "\n"
            "export type SplitMode =\n"
            "\t| { kind: 'everyN'; n: number }\n"
            "\t| { kind: 'ranges'; spec: string }\n"
            "\t| { kind: 'atPages'; starts: number[] };\n");
}

// The Stamp declaration with each key's mark: "?" where the key may be left out.
std::string stamp_declaration(const char* defaulted, const char* left_out, const char* optional) {
  // One mark serves left, right and content-type, as these three change together. In the text,
  // content-type is quoted because a hyphen cannot stand in a bare key, and the corner choices are
  // in parentheses so that [] applies to the whole union.
  const std::string o(optional);
  return "export type Fit =\n\t| 'width'\n\t| 'page';\n"
         "\n"
         "export interface Stamp {\n"
         "\ttext: string;\n"
         "\tanchor" +
         std::string(defaulted) +
         ": string;\n"
         "\tlink" +
         std::string(left_out) +
         ": string | null;\n"
         "\tcorners: ('topLeft' | 'bottomRight' | null)[];\n"
         "\tfits: Record<string, Fit>;\n"
         "\tleft" +
         o +
         ": number | null;\n"
         "\tright" +
         o +
         ": number | null;\n"
         "\t'content-type'" +
         o +
         ": number | null;\n"
         "}\n";
}

TEST(TypeScript, KeysThatMayBeLeftOutDependOnTheWayTheRecordTravels) {
  const std::vector<ArgumentType> stamp = {{"stamp", &argument_wire_type<wire_probe::Stamp>()}};

  // Sent: optional and defaulted keys may be absent.
  TypeScriptDeclarations sent;
  EXPECT_EQ(sent.arguments(stamp), "{ stamp: Stamp }");
  EXPECT_EQ(declared(sent), stamp_declaration("?", "?", "?"));

  // Received: only the key left out when none; the others are always written (null included).
  TypeScriptDeclarations received;
  EXPECT_EQ(received.reply(reply_wire_type<wire_probe::Stamp>()), "Stamp");
  // anchor loses its mark because a reply carries it even when it was defaulted. link keeps its
  // mark in both directions, but here it is because the writer omits it when none.
  EXPECT_EQ(declared(received), stamp_declaration("", "?", ""));

  // Met as a reply first and then as an argument: one declaration, loose both ways.
  TypeScriptDeclarations both;
  // The returned name is not needed; the call only records that Stamp was met as a reply.
  both.reply(reply_wire_type<wire_probe::Stamp>());
  both.arguments(stamp);
  // Meeting one record from both sides is not a name clash. The marks are combined, and a key is
  // optional if either direction allows its absence: anchor is "" as a reply and "?" as an
  // argument, which gives "?".
  EXPECT_EQ(declared(both), stamp_declaration("?", "?", "?"));
}

TEST(TypeScript, UnionsPutTheirTagBesideThePayload) {
  TypeScriptDeclarations types;
  types.arguments(std::vector<ArgumentType>{{"edit", &argument_wire_type<wire_probe::Edit>()}});
  const std::string text = declared(types);
  // Each alternative is one object type with the tag first, and the payload keys follow on the
  // same line with the marks of a sent record. A search is used instead of a full comparison
  // because the text also declares Fit.
  EXPECT_NE(text.find("export type Edit =\n"
                      "\t| { op: 'erase' }\n"
                      "\t| { op: 'move'; dx: number }\n"
                      "\t| { op: 'stamp'; text: string; anchor?: string; link?: string | null; "
                      "corners: ('topLeft' | 'bottomRight' | null)[]; fits: Record<string, Fit>; "
                      "left?: number | null; right?: number | null; 'content-type'?: number | null };\n"),
            std::string::npos)
      << text;
  // The payload record is written in place, not declared.
  EXPECT_EQ(text.find("interface Stamp"), std::string::npos) << text;
}

TEST(TypeScript, TwoTypesUnderOneNameAreAnError) {
  TypeScriptDeclarations types;
  // The first claim on the name is fine, and the expression is the bare name taken from "struct
  // Same".
  EXPECT_EQ(types.reply(reply_wire_type<wire_probe::First>()), "Same");
  // The second claim is not reported by this call. The clash surfaces when declarations() is asked
  // for, so a caller that ignores that result would miss it.
  types.reply(reply_wire_type<wire_probe::Second>());
  EXPECT_EQ(types.declarations().error(), "two wire types are named Same");
}

}  // namespace
