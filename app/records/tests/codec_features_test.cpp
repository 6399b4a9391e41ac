// Rules of the record codec that the records of this library do not all use yet: defaults,
// flattened records, unit and named-record variants, buffered payloads, usize, u16, maps,
// keys left out of replies, and a reply embedding a record described in another file.

#include "record_checks.hpp"
#include "record_codec.hpp"
#include "instantiate.hpp"
#include "vellum/session/state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace probe {

// The JSON names in this type's description are listed in the same order as these values: the
// third, TopBottom, is "top-bottom". Adding or moving a value means changing both lists.
enum class Anchor { Top, Bottom, TopBottom };

// Keeps its own name in error texts even when it is the payload of a Step: "expected struct
// Placement with 2 elements".
struct Placement {
  vellum::records::Rect rect{};
  Anchor anchor = Anchor::Top;
};

// Serves as a payload of Step and is described as "struct variant Step::Rotate", so error texts
// show that name instead of the C++ one.
struct Rotate {
  Anchor pages = Anchor::Top;
  std::int32_t degrees = 0;
};
// Has no fields. It exists so that the variant has an alternative to hold for a tag without
// payload.
struct Protect {};

// The alternative held decides which tag is written. The order of the alternatives must match the
// variants table in the description below, and a static_assert there checks it.
struct Step {
  std::variant<Rotate, Protect, Placement> value;
};

// The default is given as a function because its address can be a template argument of
// `defaulted`, which a std::string cannot be.
std::string default_anchor_text() { return "bottomCenter"; }

// The default anchor comes from reading, not from this type: a Stamp made in code without an
// anchor holds an empty string.
struct Stamp {
  std::string text;
  std::string anchor;                   // default "bottomCenter"
  std::optional<std::uint16_t> size;    // optional, default none
  std::optional<std::uint64_t> digits;  // usize, optional
};

struct Inner {
  std::string page_size;
  std::optional<float> margin;
  vellum::records::Rect box{};
};

// `inner` has no key of its own in JSON. Its fields stand beside `handle`, both when read and when
// written.
struct Outer {
  std::uint64_t handle = 0;
  Inner inner;  // flattened
};

// The map sorts its keys, so the order they had in the input is not kept.
struct Values {
  std::uint64_t handle = 0;
  std::map<std::string, std::string> values;
};

// The two fields have the same type and differ in how an empty one is written, which their
// descriptions decide.
struct Summary {
  std::optional<std::string> contents;  // written as null
  std::optional<std::string> link;      // left out when none
};

// Covers a reply that contains a record whose description is not visible here. It is written in
// the tests below but not read.
struct Report {
  vellum::session::DocInfo document;
  std::uint32_t count = 0;
};

}  // namespace probe

// Makes the DocInfo writer that lives in another file usable here. It stands ahead of the
// description of Report, which refers to that writer through LinkedReply.
VELLUM_RECORDS_EXTERN_WRITER(vellum::session::DocInfo);

namespace vellum::records::detail {

// These specializations have to be declared before anything uses the codec for their types, so
// they all stand above the tests.
template <>
struct Describe<probe::Anchor> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view names[] = {"top", "bottom", "top-bottom"};
};

// The order of the fields is the order of the elements in the array form and of the keys when
// written: `rect` first, then `anchor`.
template <>
struct Describe<probe::Placement> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&probe::Placement::rect>("rect"),
      field<&probe::Placement::anchor>("anchor"),
  };
  // The text given here is what follows "expected" in the errors about the record as a whole, such
  // as a wrong type or too few elements.
  static constexpr RecordInfo info{"struct Placement", fields};
};

template <>
struct Describe<probe::Rotate> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&probe::Rotate::pages>("pages"),
      field<&probe::Rotate::degrees>("degrees"),
  };
  static constexpr RecordInfo info{"struct variant Step::Rotate", fields};
};

template <>
struct Describe<probe::Step> {
  static constexpr Shape shape = Shape::Union;
  // The tags are free of the C++ names: Placement is known as "place". This order is also the one
  // in which an unknown tag's error lists the choices.
  static constexpr VariantEntry variants[] = {
      variant<probe::Step, probe::Rotate>("rotate"),
      unit_variant<probe::Step, probe::Protect>("protect"),
      variant<probe::Step, probe::Placement>("place"),
  };
  // Ties the table to the order of the alternatives in Step. Swapping two entries in one place
  // alone stops the build, rather than pairing a payload with another one's tag.
  static_assert(variants_in_order<probe::Step>(variants));
  // "op" is the key that carries the tag in the object form. It sits among the payload's own keys,
  // so no payload should have a field with that name.
  static constexpr UnionInfo info{"op", "internally tagged enum Step", variants, &alternative_index<probe::Step>};
};

template <>
struct Describe<probe::Stamp> {
  static constexpr Shape shape = Shape::Record;
  // `anchor` and the two optionals may all be missing, but they treat null differently: `anchor`
  // refuses it, the optionals read it as none. UsizeCodec makes the errors for `digits` say
  // "usize", although the member is a 64-bit integer.
  static constexpr FieldEntry fields[] = {
      field<&probe::Stamp::text>("text"),
      defaulted<&probe::Stamp::anchor, &probe::default_anchor_text>("anchor"),
      field<&probe::Stamp::size>("size", Presence::OptionalDefaultNone),
      field<&probe::Stamp::digits, OptionalOf<UsizeCodec>>("digits", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct Stamp", fields};
};

template <>
struct Describe<probe::Inner> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&probe::Inner::page_size>("pageSize"),
      field<&probe::Inner::margin>("margin", Presence::Optional),
      field<&probe::Inner::box>("box"),
  };
  static constexpr RecordInfo info{"struct Inner", fields};
};

template <>
struct Describe<probe::Outer> {
  static constexpr Shape shape = Shape::Record;
  // The flattened entry takes no key. An object is the one form Outer reads, and an array is
  // refused as a whole with "invalid type: sequence".
  static constexpr FieldEntry fields[] = {
      field<&probe::Outer::handle>("handle"),
      flattened<&probe::Outer::inner>(),
  };
  static constexpr RecordInfo info{"struct Outer", fields};
};

template <>
struct Describe<probe::Values> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&probe::Values::handle>("handle"),
      field<&probe::Values::values>("values"),
  };
  static constexpr RecordInfo info{"struct Values", fields};
};

template <>
struct Describe<probe::Summary> {
  static constexpr Shape shape = Shape::Record;
  // Without a value `contents` is written as null, while `link` drops out of the object, key and
  // all.
  static constexpr FieldEntry fields[] = {
      field<&probe::Summary::contents>("contents", Presence::Optional),
      field<&probe::Summary::link>("link", Presence::Optional).left_out_when_none(),
  };
  static constexpr RecordInfo info{"struct Summary", fields};
};

template <>
struct Describe<probe::Report> {
  static constexpr Shape shape = Shape::Record;
  // LinkedReply sends `document` to the writer declared above, so DocInfo needs no description
  // here.
  static constexpr FieldEntry fields[] = {
      field<&probe::Report::document, LinkedReply<session::DocInfo>>("document"),
      field<&probe::Report::count>("count"),
  };
  static constexpr RecordInfo info{"struct Report", fields};
};

}  // namespace vellum::records::detail

namespace {

using vellum::records::read_json;
using vellum::records::to_json_text;
using vellum::records::checks::outcome;

TEST(CodecFeatures, ErrorTexts) {
  // `read` is a plain function pointer, so one table can mix inputs for different types. An empty
  // `expected` means that the input reads without error.
  struct Case {
    std::string (*read)(const char*);
    const char* input;
    const char* expected;
  };
  const auto step = &outcome<probe::Step>;
  const auto stamp = &outcome<probe::Stamp>;
  const auto outer = &outcome<probe::Outer>;
  const auto values = &outcome<probe::Values>;
  const auto anchor = &outcome<probe::Anchor>;
  // Lengths leave out the tag: `["rotate", "top", 90, 1]` has four elements but is reported as
  // length 3. The rows for `box` and `rect` show that a value inside a payload or a flattened
  // record is worded differently from one read directly. Likewise `{"bottom": {}}` is accepted
  // inside a Step and refused when an Anchor is read by itself. In the u16 row, 70000 is above the
  // limit of 65535.
  const Case cases[] = {
      // A variant without payload skips every key, but takes no array element.
      {step, R"({"op": "protect", "level": 3})", ""},
      {step, R"(["protect"])", ""},
      {step, R"(["protect", 1])", "invalid length 1, expected 0 elements in sequence"},
      {step, R"(["rotate", "top"])", "invalid length 1, expected struct variant Step::Rotate with 2 elements"},
      {step, R"(["rotate", "top", 90, 1])", "invalid length 3, expected 2 elements in sequence"},
      {step, R"({"op": "rotate", "pages": "all", "degrees": 90})",
       "unknown variant `all`, expected one of `top`, `bottom`, `top-bottom`"},
      {step, R"({"op": "turn"})", "unknown variant `turn`, expected one of `rotate`, `protect`, `place`"},
      // A variant carrying a named record reports it under its own name.
      {step, R"(["place"])", "invalid length 0, expected struct Placement with 2 elements"},
      {step, R"({"op": "place", "anchor": "top"})", "missing field `rect`"},
      // Inside a payload, surplus elements are counted "in sequence" and an enumeration's
      // single key may carry an empty object.
      {step, R"({"op": "place", "rect": [1, 2, 3, 4, 5], "anchor": "top"})",
       "invalid length 5, expected 4 elements in sequence"},
      {step, R"({"op": "place", "rect": [1, 2, 3], "anchor": "top"})",
       "invalid length 3, expected an array of length 4"},
      {step, R"({"op": "place", "rect": [1, 2, 3, 4], "anchor": {"bottom": {}}})", ""},
      {step, R"({"op": "place", "rect": [1, 2, 3, 4], "anchor": {"bottom": 1}})",
       "invalid type: integer `1`, expected unit"},
      {anchor, R"({"bottom": {}})", "invalid type: map, expected unit"},
      {anchor, R"("left")", "unknown variant `left`, expected one of `top`, `bottom`, `top-bottom`"},
      // Defaults: absent or past the end of the array take the default; null is refused.
      {stamp, R"({"text": "x"})", ""},
      {stamp, R"(["x"])", ""},
      {stamp, R"({"text": "x", "anchor": null})", "invalid type: null, expected a string"},
      {stamp, R"(["x", "top", null, 2, 0])", "invalid length 5, expected fewer elements in array"},
      {stamp, "[]", "invalid length 0, expected struct Stamp with 4 elements"},
      {stamp, R"({"text": "x", "size": 70000})", "invalid value: integer `70000`, expected u16"},
      {stamp, R"({"text": "x", "digits": -1})", "invalid value: integer `-1`, expected usize"},
      {stamp, R"({"text": "x", "digits": 1.5})", "invalid type: floating point `1.5`, expected usize"},
      // Flattened record: object form only; its keys beside the parent's.
      {outer, R"({"handle": 1, "pageSize": "a4", "box": [0, 0, 1, 1], "other": 5})", ""},
      {outer, R"([1, "a4", null, [0, 0, 1, 1]])", "invalid type: sequence, expected struct Outer"},
      {outer, R"({"pageSize": "a4", "box": [0, 0, 1, 1]})", "missing field `handle`"},
      {outer, R"({"handle": 1, "box": [0, 0, 1, 1]})", "missing field `pageSize`"},
      {outer, R"({"handle": 1, "pageSize": "a4", "box": [0, 0, 1, 1, 1]})",
       "invalid length 5, expected 4 elements in sequence"},
      {outer, R"({"handle": 1, "pageSize": 4, "box": [0, 0, 1, 1]})", "invalid type: integer `4`, expected a string"},
      // Object of strings.
      {values, R"({"handle": 1, "values": {"Name": "Ann", "Agree": "true"}})", ""},
      {values, R"({"handle": 1, "values": {}})", ""},
      {values, R"({"handle": 1, "values": {"Agree": true}})", "invalid type: boolean `true`, expected a string"},
      {values, R"({"handle": 1, "values": null})", "invalid type: null, expected a map"},
      {values, R"([1, []])", "invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
}

TEST(CodecFeatures, DefaultsAndOptionalsTakeTheirValues) {
  // Three elements for four fields: the null gives `size` no value, and `digits` lies past the end
  // of the array, so it is none as well.
  auto stamp = read_json<probe::Stamp>(nlohmann::json::parse(R"(["x", "top", null])"));
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->anchor, "top");
  EXPECT_FALSE(stamp->size);
  EXPECT_FALSE(stamp->digits);

  // With `anchor` absent from the object, the check below finds the text of default_anchor_text.
  stamp = read_json<probe::Stamp>(nlohmann::json::parse(R"({"text": "x", "size": 12, "digits": 3})"));
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->anchor, "bottomCenter");
  EXPECT_EQ(stamp->size, 12);
  EXPECT_EQ(stamp->digits, 3u);

  // `margin` comes before `pageSize` here although the description has them the other way round,
  // so the order of keys in an object does not matter. Flattened keys reach `inner`.
  auto outer = read_json<probe::Outer>(
      nlohmann::json::parse(R"({"handle": 7, "margin": 2.5, "pageSize": "letter", "box": [1, 2, 3, 4]})"));
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->handle, 7u);
  EXPECT_EQ(outer->inner.page_size, "letter");
  // 2.5 has an exact float value, so comparing for equality is sound.
  EXPECT_EQ(outer->inner.margin, 2.5f);
  EXPECT_EQ(outer->inner.box[3], 4.0f);

  // Values also reads from an array, with the map as its second element. The input has "b" before
  // "a", and the comparison holds because std::map sorts both sides.
  auto values = read_json<probe::Values>(nlohmann::json::parse(R"([1, {"b": "2", "a": "1"}])"));
  ASSERT_TRUE(values);
  EXPECT_EQ(values->values, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST(CodecFeatures, UnionsWriteTheirTagFirst) {
  // After the tag the keys follow the order of the description, and no spaces are written.
  EXPECT_EQ(to_json_text(probe::Step{probe::Rotate{probe::Anchor::TopBottom, -90}}),
            R"({"op":"rotate","pages":"top-bottom","degrees":-90})");
  EXPECT_EQ(to_json_text(probe::Step{probe::Protect{}}), R"({"op":"protect"})");
  // Floats are written with a decimal part even when whole, so 2 becomes 2.0. The integer degrees
  // above stay without one.
  EXPECT_EQ(to_json_text(probe::Step{probe::Placement{{0, 0, 1.5f, 2}, probe::Anchor::Bottom}}),
            R"({"op":"place","rect":[0.0,0.0,1.5,2.0],"anchor":"bottom"})");

  // Reads the array form with the enumeration given as an object of one key holding null, which
  // means the same as the plain string "bottom".
  auto read = read_json<probe::Step>(nlohmann::json::parse(R"(["rotate", {"bottom": null}, 180])"));
  ASSERT_TRUE(read);
  const auto* rotate = std::get_if<probe::Rotate>(&read->value);
  // An ASSERT leaves the test at this point, so the lines below never follow a null pointer.
  ASSERT_NE(rotate, nullptr);
  EXPECT_EQ(rotate->pages, probe::Anchor::Bottom);
  EXPECT_EQ(rotate->degrees, 180);
}

TEST(CodecFeatures, WritersHonourPresenceAndEmbedOtherFiles) {
  EXPECT_EQ(to_json_text(probe::Summary{}), R"({"contents":null})");
  EXPECT_EQ(to_json_text(probe::Summary{"c", "https://x"}), R"({"contents":"c","link":"https://x"})");
  // `size` is written as null: being allowed to be absent when read does not leave a key out of
  // the output. That takes left_out_when_none.
  EXPECT_EQ(to_json_text(probe::Stamp{"n", "top", std::nullopt, 3}),
            R"({"text":"n","anchor":"top","size":null,"digits":3})");
  // The keys of the flattened record follow `handle` directly, with no object around them, and the
  // empty `margin` is still written.
  EXPECT_EQ(to_json_text(probe::Outer{4, {"a4", std::nullopt, {0, 0, 595, 842}}}),
            R"({"handle":4,"pageSize":"a4","margin":null,"box":[0.0,0.0,595.0,842.0]})");

  // The fields not set here keep their initial values, and the three flags among them are expected
  // as false. The embedded record keeps its own key style, such as `page_count`.
  probe::Report report;
  report.document.handle = 9;
  report.document.page_count = 1;
  report.document.page_sizes = {{612, 792, 0, {0, 0, 612, 792}}};
  report.document.file_path = "/tmp/a.pdf";
  report.count = 2;
  EXPECT_EQ(to_json_text(report),
            R"({"document":{"handle":9,"page_count":1,)"
            R"("page_sizes":[{"width":612.0,"height":792.0,"rotation":0,"box":[0.0,0.0,612.0,792.0]}],)"
            R"("can_undo":false,"can_redo":false,"is_dirty":false,"file_path":"/tmp/a.pdf"},"count":2})");
}

}  // namespace
