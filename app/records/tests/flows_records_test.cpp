// The batch flows' records: reading a run request with its flow and steps (defaults, refusals,
// both forms), writing progress and the summary with their key order, the channel argument.

#include "vellum/records/flows.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace vellum::records;
namespace session = vellum::session;
namespace services = vellum::services;
namespace flows = vellum::flows;

// A step read inside a request, so the error is the one the whole request answers.
std::string step_error(const std::string& step) {
  // The step text is spliced in raw, so it must be valid JSON by itself: nlohmann::json::parse
  // throws on malformed text and no reading error would come back. The surrounding flow, inputs
  // and outputDir are well formed, which leaves the step as the one possible source of an error.
  auto read = read_json<RunFlowRequest>(
      nlohmann::json::parse(R"({"flow": {"steps": [)" + step + R"(]}, "inputs": [], "outputDir": "out"})"));
  // An empty string stands for a step that reads. The expected texts in StepReadingErrors are
  // non-empty, so a step that wrongly reads shows up there as a mismatch.
  return read ? std::string() : read.error().message();
}

// Reads a step the same way as step_error, but for steps that should read, and hands back the
// variant for std::get. A failed read is reported here with the step's text and then yields a
// default FlowStep.
flows::FlowStep read_step(const std::string& step) {
  auto read = read_json<RunFlowRequest>(
      nlohmann::json::parse(R"({"flow": {"steps": [)" + step + R"(]}, "inputs": [], "outputDir": "out"})"));
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // a step. The next line must therefore cope with a failed read.
  EXPECT_TRUE(read) << step << ": " << (read ? "" : read.error().message());
  // Both conditions are tested before indexing, as a failed read has no value and an empty list
  // has no first step. The fallback holds the variant's first alternative; std::get for another
  // type then throws, which gtest reports as a failure of the running test.
  return read && !read->flow.steps.empty() ? read->flow.steps[0] : flows::FlowStep{};
}

// Takes the whole request text, unlike step_error, so that errors in the flow, its output settings
// and the outer fields can be provoked. As there, an empty string means the text reads.
std::string request_error(const std::string& text) {
  auto read = read_json<RunFlowRequest>(nlohmann::json::parse(text));
  return read ? std::string() : read.error().message();
}

TEST(FlowRecords, StepReadingErrors) {
  // In the array form the tag is not counted. When elements run out, the length named is the
  // position of the first field without a default: pages has a default and degrees has none, so
  // ["rotate"] and ["rotate", "odd"] both stop at position 1. When there are too many, it is the
  // number of elements after the tag, so ["compress", "balanced", 1] gives 2. Whole numbers
  // written as 90.0 are refused, and null does not stand for a default in prefix or fontSize.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op": "rotate"})", "missing field `degrees`"},
      {R"(["rotate"])", "invalid length 1, expected struct variant FlowStep::Rotate with 2 elements"},
      {R"(["rotate", "odd"])", "invalid length 1, expected struct variant FlowStep::Rotate with 2 elements"},
      {R"({"op": "rotate", "degrees": 90.0})", "invalid type: floating point `90.0`, expected i32"},
      {R"({"op": "rotate", "degrees": 4294967296})", "invalid value: integer `4294967296`, expected i32"},
      {R"(["compress", "balanced", 1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op": "numberPages", "startAt": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op": "numberPages", "digits": 3.0})", "invalid type: floating point `3.0`, expected usize"},
      {R"({"op": "numberPages", "prefix": null})", "invalid type: null, expected a string"},
      {R"({"op": "numberPages", "fontSize": null})", "invalid type: null, expected f32"},
      {R"({"op": "watermark"})", "missing field `text`"},
      {R"(["watermark"])", "invalid length 0, expected struct WatermarkStep with 6 elements"},
      {R"(["protect", 1])", "invalid length 1, expected 0 elements in sequence"},
      {R"("protect")", "invalid type: string \"protect\", expected internally tagged enum FlowStep"},
      {R"({"op": 3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"degrees": 90})", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"op": "rotate", "pages": "Odd", "degrees": 90})",
       "unknown variant `Odd`, expected one of `all`, `odd`, `even`"},
      {R"({"op": "redact", "fill": "gray"})", "unknown variant `gray`, expected `white` or `black`"},
      {R"({"op": "Rotate", "degrees": 90})",
       "unknown variant `Rotate`, expected one of `rotate`, `compress`, `redact`, `numberPages`, `setProperties`, "
       "`flatten`, `removeMarkup`, `watermark`, `protect`, `merge`, `exportMarkdown`, `exportText`"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed step tells which row
  // failed.
  for (const auto& [step, error] : cases) EXPECT_EQ(step_error(step), error) << step;
}

TEST(FlowRecords, StepDefaults) {
  // The array form takes the fields in a fixed order after the tag: pages first, then degrees.
  const auto rotate = std::get<flows::RotateStep>(read_step(R"(["rotate", "odd", 180])"));
  EXPECT_EQ(rotate.pages, flows::PageSelection::Odd);
  EXPECT_EQ(rotate.degrees, 180);
  // An enumeration value may also be written as a map with the value's name as its single key.
  // Inside a step both {} and null pass as its content, whereas MoveDirection read by itself
  // refuses {} (see reading_rules_test.cpp).
  for (const char* odd : {R"({"op": "rotate", "pages": {"odd": {}}, "degrees": 90})",
                          R"({"op": "rotate", "pages": {"odd": null}, "degrees": 90})"})
    EXPECT_EQ(std::get<flows::RotateStep>(read_step(odd)).pages, flows::PageSelection::Odd) << odd;
  // The field is signed, so a turn the other way reads as -90. Leaving out pages is accepted,
  // while leaving out degrees is an error in StepReadingErrors.
  EXPECT_EQ(std::get<flows::RotateStep>(read_step(R"({"op": "rotate", "degrees": -90})")).degrees, -90);

  // The tag alone is a complete step here, since level falls back to Lossless.
  EXPECT_EQ(std::get<flows::CompressStep>(read_step(R"(["compress"])")).level, services::CompressPreset::Lossless);

  // No field of redact is required. A step with just its op reads as one with no categories and no
  // terms, and the reader does not object to that.
  const auto redact = std::get<flows::RedactStep>(read_step(R"({"op": "redact"})"));
  EXPECT_TRUE(redact.categories.empty() && redact.terms.empty() && !redact.match_case && !redact.whole_word);
  EXPECT_EQ(redact.fill, flows::RedactFill::White);

  // Again the op is enough. The values below are what a flow gets when it says nothing about
  // numbering, so changing a default in the record changes the result of flows that leave the
  // field out.
  const auto numbers = std::get<flows::NumberPagesStep>(read_step(R"({"op": "numberPages"})"));
  EXPECT_EQ(numbers.prefix, "");
  EXPECT_EQ(numbers.start_at, 1u);
  EXPECT_EQ(numbers.digits, 0u);
  EXPECT_EQ(numbers.anchor, "bottomCenter");
  EXPECT_EQ(numbers.font, "helvetica");
  // The float defaults compared in this test (10, 36, 0.25 and 1) have exact binary forms, so
  // plain equality works. A default such as 0.1 would need the f suffix on the expected side to
  // match.
  EXPECT_EQ(numbers.font_size, 10.0f);
  EXPECT_EQ(numbers.margin, 36.0f);
  EXPECT_FALSE(numbers.continue_across_files);
  // The array may stop early when the fields left over have defaults. prefix is the first field
  // after the tag.
  EXPECT_EQ(std::get<flows::NumberPagesStep>(read_step(R"(["numberPages", "Page "])")).prefix, "Page ");

  // text is the one field given, and StepReadingErrors shows that leaving it out is an error. The
  // others take the defaults checked below.
  const auto mark = std::get<flows::WatermarkStep>(read_step(R"({"op": "watermark", "text": "DRAFT"})"));
  EXPECT_EQ(mark.location, "full");
  EXPECT_EQ(mark.orientation_deg, 45);
  EXPECT_EQ(mark.opacity, 0.25f);
  EXPECT_EQ(mark.text_scale, 1.0f);
  EXPECT_EQ(mark.density, 1.0f);

  // For these optional fields null means the same as an absent key: the value stays unset. That
  // differs from prefix in numberPages, where null is refused.
  const auto unchanged = std::get<flows::SetPropertiesStep>(read_step(R"({"op": "setProperties", "title": null})"));
  EXPECT_FALSE(unchanged.title || unchanged.author || unchanged.subject || unchanged.keywords);
  // Comparing an optional with a plain string is false when the optional is empty, so this checks
  // presence and value at once.
  EXPECT_EQ(std::get<flows::SetPropertiesStep>(read_step(R"(["setProperties", "Report"])")).title, "Report");

  // The two flags default separately: switching annotations off leaves form_fields at true.
  const auto flatten = std::get<flows::FlattenStep>(read_step(R"({"op": "flatten", "annotations": false})"));
  EXPECT_FALSE(flatten.annotations);
  EXPECT_TRUE(flatten.form_fields);

  // An unknown key such as note is skipped in the object form, even for a step without fields. A
  // surplus element in the array form is refused, as ["protect", 1] shows above.
  EXPECT_TRUE(std::holds_alternative<flows::ProtectStep>(read_step(R"({"op": "protect", "note": "x"})")));
  // Index 0 is the variant's first alternative and also what read_step falls back to, so a
  // different index shows that the tag picked an alternative further on.
  for (const char* unit : {R"(["removeMarkup"])", R"(["merge"])", R"(["exportMarkdown"])", R"(["exportText"])"})
    EXPECT_NE(read_step(unit).index(), 0u) << unit;
}

TEST(FlowRecords, RequestReadingErrors) {
  // The lengths follow the same rule as for steps. In a flow array name has a default and steps
  // has none, so both [] and ["Scans"] stop at position 1 and report length 1. An empty output
  // array is accepted, which is why ["Scans", [], [], 0] gets as far as the complaint about its
  // fourth element. Null is refused for name, output, pattern and onConflict: to get a default,
  // the key has to be left out.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"steps": []}, ["a.pdf"]])", "invalid length 2, expected struct RunFlowRequest with 4 elements"},
      {R"([{"steps": []}, ["a.pdf"], "out", null, 1])", "invalid length 5, expected fewer elements in array"},
      {R"([["Scans", [], [], 0], [], "out"])", "invalid length 4, expected fewer elements in array"},
      {R"([["Scans", [], ["{name}.pdf", "overwrite", "x"]], [], "out"])",
       "invalid length 3, expected fewer elements in array"},
      {R"([[], [], "out"])", "invalid length 1, expected struct Flow with 3 elements"},
      {R"([["Scans"], [], "out"])", "invalid length 1, expected struct Flow with 3 elements"},
      {R"({"flow": {"steps": [], "output": {"pattern": "{name}-out.pdf", "onConflict": "Overwrite"}}, "inputs": [], "outputDir": "o"})",
       "unknown variant `Overwrite`, expected `keepBoth` or `overwrite`"},
      {R"({"flow": {"steps": []}, "inputs": []})", "missing field `outputDir`"},
      {R"({"outputDir": "o"})", "missing field `flow`"},
      {"3", "invalid type: integer `3`, expected struct RunFlowRequest"},
      {R"({"flow": "x", "inputs": [], "outputDir": "o"})", "invalid type: string \"x\", expected struct Flow"},
      {R"({"flow": null, "inputs": [], "outputDir": "o"})", "invalid type: null, expected struct Flow"},
      {R"({"flow": {"steps": [], "output": 1}, "inputs": [], "outputDir": "o"})",
       "invalid type: integer `1`, expected struct OutputSettings"},
      {R"({"flow": {"steps": [], "output": null}, "inputs": [], "outputDir": "o"})",
       "invalid type: null, expected struct OutputSettings"},
      {R"({"flow": {"name": null, "steps": []}, "inputs": [], "outputDir": "o"})",
       "invalid type: null, expected a string"},
      {R"({"flow": {"steps": [], "output": {"pattern": null}}, "inputs": [], "outputDir": "o"})",
       "invalid type: null, expected a string"},
      {R"({"flow": {"steps": [], "output": {"onConflict": null}}, "inputs": [], "outputDir": "o"})",
       "invalid type: null, expected string or map"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(request_error(text), error) << text;
}

TEST(FlowRecords, RequestDefaults) {
  // The shortest object form: an empty step list and an empty input list both read, so the reader
  // sets no minimum for either.
  auto plain =
      read_json<RunFlowRequest>(nlohmann::json::parse(R"({"flow": {"steps": []}, "inputs": [], "outputDir": "out"})"));
  // ASSERT ends the test here on a failed read, because the lines below dereference the result.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->flow.name, "");
  EXPECT_EQ(plain->flow.output.pattern, "{name}-processed.pdf");
  EXPECT_EQ(plain->flow.output.on_conflict, flows::OnConflict::KeepBoth);
  EXPECT_FALSE(plain->password);

  // Three arrays nested: the request, the flow as name, steps and output, and the output settings
  // with the pattern alone. The conflict rule and the password, last in their arrays, may be left
  // off.
  auto short_form =
      read_json<RunFlowRequest>(nlohmann::json::parse(R"([["Scans", [], ["{name}.pdf"]], ["a.pdf"], "out"])"));
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->flow.output.pattern, "{name}.pdf");
  EXPECT_EQ(short_form->flow.output.on_conflict, flows::OnConflict::KeepBoth);

  // The map form of an enumeration value with null as its content, this time in the output
  // settings, together with a password that is present.
  auto overwrite = read_json<RunFlowRequest>(nlohmann::json::parse(
      R"({"flow": {"steps": [], "output": {"onConflict": {"overwrite": null}}}, "inputs": [], "outputDir": "o", "password": "pw"})"));
  ASSERT_TRUE(overwrite);
  EXPECT_EQ(overwrite->flow.output.on_conflict, flows::OnConflict::Overwrite);
  EXPECT_EQ(overwrite->password, "pw");
}

TEST(FlowRecords, WritesInKeyOrder) {
  // Fields not set below keep their initial values and still appear in the expected text: error as
  // null, pendingMerge as false, outputKind as pdf and numberedPages as 0.
  flows::FlowFileResult result;
  result.inputs = {"a.pdf"};
  result.ok = true;
  result.output_name = "a-processed.pdf";
  result.input_size = 10;
  result.output_size = 12;
  result.notes.push_back({0, flows::outcome::Rotated{3, 90}, "Rotated 3 pages by 90°"});
  // The missing dpi must be written as null and not dropped, and an after size above the before
  // size, 12 against 10, is written as it stands.
  result.notes.push_back({1, flows::outcome::Compressed{10, 12, 0, std::nullopt}, "x"});
  result.notes.push_back({2, flows::outcome::Protected{}, "Password-protected"});
  result.location = "/out/a-processed.pdf";
  // Comparing the whole text fixes the key order, the null fields and the absence of blanks. A
  // default nlohmann::json object would sort its keys and put error before inputs, so the writer
  // has to keep its own order. The alternative held by the variant becomes the kind key, written
  // first; Protected has no fields and writes nothing but its kind.
  EXPECT_EQ(
      to_json_text(flows::FlowProgress{flows::progress::FileFinished{0, 1, result}}),
      R"({"kind":"fileFinished","index":0,"total":1,"result":{"inputs":["a.pdf"],"ok":true,"error":null,)"
      R"("pendingMerge":false,"outputName":"a-processed.pdf","outputKind":"pdf","inputSize":10,"outputSize":12,)"
      R"("notes":[{"step":0,"detail":{"kind":"rotated","pages":3,"degrees":90},"text":"Rotated 3 pages by 90°"},)"
      R"({"step":1,"detail":{"kind":"compressed","before":10,"after":12,"imagesReduced":0,"dpi":null},"text":"x"},)"
      R"({"step":2,"detail":{"kind":"protected"},"text":"Password-protected"}],)"
      R"("numberedPages":0,"location":"/out/a-processed.pdf"}})");
  EXPECT_EQ(to_json_text(flows::FlowProgress{flows::progress::FileStarted{1, 3, "b.pdf"}}),
            R"({"kind":"fileStarted","index":1,"total":3,"name":"b.pdf"})");
  EXPECT_EQ(to_json_text(flows::FlowProgress{flows::progress::Merging{2}}), R"({"kind":"merging","files":2})");

  // An empty result list is written as [] and an unset location as null; neither key is left out.
  flows::FlowRunSummary summary;
  summary.cancelled = true;
  EXPECT_EQ(to_json_text(summary), R"({"results":[],"cancelled":true,"summaryLocation":null})");

  // The outcome is built as the StepOutcome variant first and then stored in a note. Its total of
  // 2 matches the two category counts of 1 each, with matches of a search term counted under a
  // category of their own.
  const flows::StepOutcome redacted = flows::outcome::Redacted{
      2, {{services::RedactionCategory::Email, 1}, {services::RedactionCategory::Term, 1}}, {1, 3}};
  // A file that waits for a merge: ok is set, but output_name and location stay empty and must
  // come out as null.
  flows::FlowFileResult held;
  held.inputs = {"b.pdf"};
  held.ok = true;
  held.pending_merge = true;
  held.notes.push_back({0, redacted, "r"});
  held.notes.push_back({4, flows::outcome::Exported{flows::OutputKind::Markdown, 5}, "e"});
  // The outer braces build the struct and the inner ones its page list, giving one page with the
  // number 2. The step numbers of these notes run 0, 4, 0, 0, so the writer takes them as given,
  // repeats included.
  held.notes.push_back({0, flows::outcome::ChangedOutside{{2}}, "c"});
  held.notes.push_back({0,
                        flows::outcome::RemovedWhole{
                            {vellum::redact::WholeRemoval::Text, vellum::redact::WholeRemoval::ImageSamples}, {1, 2}},
                        "w"});
  // The full layout is fixed by the exact comparison above, so fragments are enough here. A
  // fragment that spans neighbouring keys still checks their order.
  const std::string text = to_json_text(flows::FlowProgress{flows::progress::FileFinished{1, 2, held}});
  EXPECT_NE(text.find(R"("pendingMerge":true,"outputName":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("location":null)"), std::string::npos) << text;
  EXPECT_NE(
      text.find(
          R"({"kind":"redacted","total":2,"byCategory":[{"category":"email","count":1},{"category":"term","count":1}],"pages":[1,3]})"),
      std::string::npos)
      << text;
  // The field is written as format and its value as the lower-case name, not as a number.
  EXPECT_NE(text.find(R"({"kind":"exported","format":"markdown","characters":5})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"kind":"changedOutside","pages":[2]})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"kind":"removedWhole","kinds":["text","imageSamples"],"pages":[1,2]})"), std::string::npos)
      << text;
}

TEST(FlowRecords, ChannelArgument) {
  // The argument is one string: a fixed prefix followed by the id in decimal digits.
  auto read = read_json<ChannelArgument>(nlohmann::json::parse(R"("__CHANNEL__:42")"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 42u);
  // Refused in turn: no digits, a minus sign, a letter after the digits, a missing prefix, a bare
  // number and null. The fourth row shows that digits alone do not count as an id, and the third
  // that the digits must run to the end of the string.
  for (const char* bad : {R"("__CHANNEL__:")", R"("__CHANNEL__:-1")", R"("__CHANNEL__:4x")", R"("42")", "42", "null"})
    EXPECT_FALSE(read_json<ChannelArgument>(nlohmann::json::parse(bad))) << bad;
}

}  // namespace
