/*
 * Tests a JSON reader and writer driven by descriptions of C++ types. The first half declares
 * sample types and describes them in the json namespace; the tests then read text straight into
 * them, or parse it to a generic value first and convert that. Both ways should agree, apart from
 * positions, duplicate keys and overlong arrays, which have rows of their own. The writing tests
 * feed output back to the reader, so a change on one side can fail tests on the other. Error texts
 * are compared word for word, with line and column.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/comma_locale.hpp"
#include "util/json_codec.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"

namespace quillory::util {

enum class Colour { red, dark_green, blue };

// Mixes the field kinds the reader must handle. score defaults to 0.5 and not 0, so a test can
// tell a default that was kept from a number that was merely zeroed.
struct Sample {
  std::string name;
  int64_t count = 0;
  uint8_t level = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  double score = 0.5;
  Colour colour = Colour::red;
};

struct Para {
  std::string text;
};
struct Figure {
  std::string frame_id;
  std::optional<std::string> caption;
};
using Piece = std::variant<Para, Figure>;

// Has a single field and refuses unknown keys, in contrast to Sample, which passes over them.
struct Strict {
  int32_t a = 0;
};

}  // namespace quillory::util

namespace quillory::util::json {
// These specialisations must come before the first read or write of their types; using the general
// template first and specialising it later is an error in C++.
template <>
struct EnumNames<Colour> {
  // Names are matched to enumerators by position: dark_green has the value 1 and is the second
  // name. Reordering one list without the other would silently swap colours.
  static constexpr std::array<std::string_view, 3> names = {"red", "dark_green", "blue"};
};
template <>
struct Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // The order matters twice: it is the order in which fields are written, and the order in which a
  // record given as an array is read. name and count carry no flag and so are required; tags also
  // takes null as its default.
  static constexpr auto fields = std::tuple{
      field("name", &Sample::name),
      field("count", &Sample::count),
      field("level", &Sample::level, kAbsentDefault),
      field("note", &Sample::note, kAbsentDefault),
      field("tags", &Sample::tags, kAbsentDefault | kNullDefault),
      field("score", &Sample::score, kAbsentDefault),
      field("colour", &Sample::colour, kAbsentDefault),
  };
};
template <>
struct Record<Para> {
  static constexpr std::string_view name = "Para";
  static constexpr auto fields = std::tuple{field("text", &Para::text)};
};
template <>
struct Record<Figure> {
  static constexpr std::string_view name = "Figure";
  // kSkipNone leaves the key out when there is no caption, whereas Sample writes an empty note as
  // null.
  static constexpr auto fields = std::tuple{field("frame_id", &Figure::frame_id),
                                            field("caption", &Figure::caption, kSkipNone)};
};
template <>
struct TaggedUnion<Piece> {
  static constexpr std::string_view name = "Piece";
  static constexpr std::string_view tag = "kind";
  // The names follow the order of the variant's alternatives: index 0 is Para, index 1 is Figure.
  // The tag itself is not a field of either struct.
  static constexpr std::array<std::string_view, 2> names = {"paragraph", "figure"};
};
template <>
struct Record<Strict> {
  static constexpr std::string_view name = "Strict";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::tuple{field("a", &Strict::a)};
};
}  // namespace quillory::util::json

namespace quillory::util {
namespace {

using json::read_json;
using json::to_json;

// Turns success into "ok", so that good and bad input can share one table.
std::string read_error(std::string_view text) {
  auto r = read_json<Sample>(text);
  return r ? std::string("ok") : r.error().text();
}

TEST(JsonRead, RecordErrorsFromText) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Columns count from 1 and point to where the reader noticed the problem. In the first trailing
  // case the object fills columns 1 to 22 and the x is at 23. A missing field is known only at the
  // closing brace, column 12, and a bad number is reported at its last digit. 2^63 is still an
  // integer that i64 cannot hold, but 2^64 exceeds 64 bits altogether and is therefore reported as
  // floating point.
  for (auto c : std::to_array<Case>({
           {R"({"name":"a","count":1})", "ok"},
           {R"({"name":"a","count":1}
)",
            "ok"},
           {R"({"name":"a","count":1}x)", "trailing characters at line 1 column 23"},
           {R"({"name":"a","count":1,"name":"b"})", "duplicate field `name` at line 1 column 28"},
           {R"({"name":"a"})", "missing field `count` at line 1 column 12"},
           {R"({"name":"a","count":1500.0})",
            "invalid type: floating point `1500.0`, expected i64 at line 1 column 26"},
           {R"({"name":"a","count":1,"level":300})",
            "invalid value: integer `300`, expected u8 at line 1 column 33"},
           {R"({"name":"a","count":1,"level":-1})",
            "invalid value: integer `-1`, expected u8 at line 1 column 32"},
           {R"({"name":"a","count":9223372036854775808})",
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
           {R"({"name":"a","count":18446744073709551616})",
            "invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 "
            "column 40"},
           {R"({"name":null,"count":1})",
            "invalid type: null, expected a string at line 1 column 12"},
           {R"({"name":"a","count":"5"})",
            "invalid type: string \"5\", expected i64 at line 1 column 23"},
           {R"({"name":"a","count":1,"tags":{}})",
            "invalid type: map, expected a sequence at line 1 column 29"},
           {R"({"name":"a","count":1,"colour":"Red"})",
            "unknown variant `Red`, expected one of `red`, `dark_green`, `blue` at line 1 column "
            "36"},
           {R"(["a",1,2,null,[],0.25,"blue"])", "ok"},
           {R"(["a"])",
            "invalid length 1, expected struct Sample with 7 elements at line 1 column 5"},
           {R"(["a",1,2,null,[],0.25,"blue",5])", "trailing characters at line 1 column 30"},
           {"", "EOF while parsing a value at line 1 column 0"},
           {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
           {"{\n  \"name\": \"a\",\n", "EOF while parsing a value at line 3 column 0"},
           {"{\"name\":\"a\",}", "trailing comma at line 1 column 13"},
           {"[1,2", "EOF while parsing a list at line 1 column 4"},
           {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
           {"\"abc", "EOF while parsing a string at line 1 column 4"},
           {"true", "invalid type: boolean `true`, expected struct Sample at line 1 column 4"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_error(c.text), c.error);
  }
}

TEST(JsonRead, EnumerationsByNameOrSingleKeyMap) {
  struct Case {
    std::string_view colour;
    std::string_view error;
  };
  // Columns count in the whole record. The text before the colour is 31 characters long, so an
  // error at column 31 lies just before the value, and the 1 in {"blue":1} is at column 40.
  for (auto c : std::to_array<Case>({
           {R"({"blue":null})", "ok"},
           {R"({"blue":1})",
            "invalid type: integer `1`, expected unit variant at line 1 column 40"},
           {R"({})", "invalid value: map, expected map with a single key at line 1 column 31"},
           {R"({"red":null,"blue":null})",
            "invalid value: map, expected map with a single key at line 1 column 31"},
           {R"({"Blue":null})",
            "unknown variant `Blue`, expected one of `red`, `dark_green`, `blue` at line 1 column "
            "38"},
           {"null", "invalid type: null, expected string or map at line 1 column 35"},
           {"[]", "invalid type: sequence, expected string or map at line 1 column 31"},
       })) {
    SCOPED_TRACE(c.colour);
    auto text = R"({"name":"a","count":1,"colour":)" + std::string(c.colour) + "}";
    EXPECT_EQ(read_error(text), c.error);
    auto value = parse_json_value(text);
    ASSERT_TRUE(value);
    auto from_value = json::read_json_value<Sample>(*value);
    // The generic value no longer knows its place in the text, so the position is cut from the
    // expected message. For "ok" find returns npos, and substr then keeps the whole string.
    EXPECT_EQ(from_value ? "ok" : from_value.error().text(),
              c.error.substr(0, c.error.find(" at line")));
  }
  EXPECT_EQ(read_json<Sample>(R"({"name":"a","count":1,"colour":{"blue":null}})")->colour,
            Colour::blue);
}

TEST(JsonRead, DefaultsAndNulls) {
  // The keys are out of order, one is unknown and holds nested data, and tags is null; none of
  // this is an error for Sample.
  auto r = read_json<Sample>(R"({"count":2,"tags":null,"name":"x","extra":{"deep":[1]}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->name, "x");
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(r->level, 0);
  EXPECT_FALSE(r->note);
  EXPECT_TRUE(r->tags.empty());
  EXPECT_EQ(r->score, 0.5);
  EXPECT_EQ(r->colour, Colour::red);
}

TEST(JsonRead, FromValueLaterDuplicateWinsAndNoPosition) {
  // Reading the same kind of text directly into a Sample is refused as a duplicate field. The
  // generic object holds one value per key, so the later 7 has already replaced the 1.
  auto value = parse_json_value(R"({"name":"a","count":1,"count":7})");
  ASSERT_TRUE(value);
  auto r = json::read_json_value<Sample>(*value);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 7);

  auto bad = json::read_json_value<Sample>(nlohmann::json{{"name", "a"}, {"count", 1.5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid type: floating point `1.5`, expected i64");
  auto long_array =
      json::read_json_value<Sample>(nlohmann::json::parse(R"(["a",1,2,null,[],0.25,"blue",5])"));
  // From text, the surplus eighth element is met as trailing characters; here the array's size is
  // known, so the message gives the length 8.
  EXPECT_EQ(long_array.error().text(), "invalid length 8, expected fewer elements in array");
}

TEST(JsonRead, RecursionLimit) {
  // Builds that many arrays inside one another, which is the cheapest way to reach a given depth.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_text(nested(128)));
  // 128 levels are allowed; the 129th opening bracket is refused where it stands, hence column
  // 129. The limit bounds how deep the parser can recurse on its input.
  auto deep = parse_json_text(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonRead, StringsAndNumbers) {
  auto v = parse_json_value(R"(["\u00e9\ud83d\ude00\n", -0, -5, 1e2, 18446744073709551615])");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80\n");
  // An integer has no negative zero, so -0 is kept as a real to save its sign.
  EXPECT_TRUE((*v)[1].is_number_float());
  EXPECT_EQ((*v)[2].get<int64_t>(), -5);
  EXPECT_TRUE((*v)[3].is_number_float());
  // The largest unsigned 64-bit number must stay exact; as a double it would round up to 2^64.
  EXPECT_EQ((*v)[4].get<uint64_t>(), UINT64_MAX);
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Malformed text is refused by the parser itself, before a type plays a part. In the third row
  // the byte C3 announces a second byte that "(" cannot be. 1e999 is well formed but larger than a
  // double can hold.
  for (auto c : std::to_array<Case>({
           {"\"a\x01\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line "
            "1 column 3"},
           {"\"\\x\"", "invalid escape at line 1 column 3"},
           {"\"\xC3(\"", "invalid unicode code point at line 1 column 2"},
           {"01", "invalid number at line 1 column 2"},
           {"1e999", "number out of range at line 1 column 5"},
           {"nul", "EOF while parsing a value at line 1 column 3"},
           {"{1:2}", "key must be a string at line 1 column 2"},
           {"{\"a\" 1}", "expected `:` at line 1 column 6"},
           {"[1 2]", "expected `,` or `]` at line 1 column 4"},
       })) {
    SCOPED_TRACE(c.text);
    auto r = parse_json_value(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// The desktop start-up sets the user's locale; a decimal comma must not turn
// "0.75" into 0 or "12.5" into 12.
TEST(JsonRead, RealsIgnoreTheLocale) {
  // Must stay alive for the whole test, as both reading and writing are checked while it is in
  // force.
  testing::CommaDecimalLocale german;
  auto v = parse_json_value("[0.75, 12.5, -1.5e3, 2E-2, 1e-400]");
  ASSERT_TRUE(v) << v.error().text();
  // 1e-400 is too small for a double and becomes 0.0, whereas a number that is too large, checked
  // below, is an error.
  EXPECT_EQ(*v, nlohmann::json::parse("[0.75, 12.5, -1500.0, 0.02, 0.0]"));
  auto sample = read_json<Sample>(R"({"name":"a","count":1,"level":2,"tags":[],"score":0.75})");
  ASSERT_TRUE(sample) << sample.error().text();
  EXPECT_EQ(sample->score, 0.75);
  EXPECT_EQ(format_json_real(sample->score), "0.75");
  EXPECT_EQ(parse_json_value("1e999").error().text(), "number out of range at line 1 column 5");
}

TEST(JsonRead, TaggedUnionReadsTagAnywhere) {
  // In the first object the tag comes after frame_id, so the reader cannot tell which alternative
  // it has until it has looked past that field.
  auto fig = read_json<std::vector<Piece>>(
      R"([{"frame_id":"f1","kind":"figure"},{"kind":"paragraph","text":"hi"}])");
  ASSERT_TRUE(fig) << fig.error().text();
  EXPECT_EQ(std::get<Figure>((*fig)[0]).frame_id, "f1");
  EXPECT_EQ(std::get<Para>((*fig)[1]).text, "hi");
  auto missing = read_json<Piece>(R"({"text":"hi"})");
  EXPECT_EQ(missing.error().text(), "missing field `kind` at line 1 column 13");
  auto unknown = read_json<Piece>(R"({"kind":"Paragraph"})");
  EXPECT_EQ(unknown.error().text(),
            "unknown variant `Paragraph`, expected `paragraph` or `figure` at line 1 column 19");
  // On writing, the tag always comes first, and the caption is left out because it holds nothing.
  EXPECT_EQ(to_json(Piece(Figure{"f2", std::nullopt})), R"({"kind":"figure","frame_id":"f2"})");
}

TEST(JsonRead, DenyUnknownNamesTheKey) {
  auto r = read_json<Strict>(R"({"a":1,"b":2})");
  // The error is raised as soon as the key "b" has been read, at its closing quote in column 10,
  // before its value is looked at.
  EXPECT_EQ(r.error().text(), "unknown field `b`, expected `a` at line 1 column 10");
}

TEST(JsonWrite, RecordsInDeclaredOrderGenericInByteOrder) {
  Sample s{.name = "é\t/\x1f",
           .count = -3,
           .level = 7,
           .note = std::nullopt,
           .tags = {},
           .score = 0.0,
           .colour = Colour::dark_green};
  // Only what JSON requires is escaped: the tab and the control character are, while the accented
  // letter and the slash are written as they stand.
  EXPECT_EQ(to_json(s),
            "{\"name\":\"é\\t/\\u001f\",\"count\":-3,\"level\":7,\"note\":null,\"tags\":[],"
            "\"score\":0.0,\"colour\":\"dark_green\"}");
  EXPECT_EQ(to_json(s, JsonStyle::pretty),
            "{\n  \"name\": \"é\\t/\\u001f\",\n  \"count\": -3,\n  \"level\": 7,\n  \"note\": "
            "null,\n  \"tags\": [],\n  \"score\": 0.0,\n  \"colour\": \"dark_green\"\n}");
  // A generic object does not remember the order of its keys. They come out sorted by byte, so the
  // capital B stands before a, and a before ab.
  auto generic = nlohmann::json::parse(R"({"ab":1,"a":[],"B":{"y":1,"x":{}}})");
  EXPECT_EQ(write_json(generic), R"({"B":{"x":{},"y":1},"a":[],"ab":1})");
  EXPECT_EQ(write_json(generic, JsonStyle::pretty),
            "{\n  \"B\": {\n    \"x\": {},\n    \"y\": 1\n  },\n  \"a\": [],\n  \"ab\": 1\n}");
  // Reading the text back and writing it again must give the same result, which also shows that
  // the indented style loses nothing.
  auto round = read_json<Sample>(to_json(s, JsonStyle::pretty));
  ASSERT_TRUE(round);
  EXPECT_EQ(to_json(*round), to_json(s));
}

// Whatever bytes a string holds, the writer's output is JSON its own reader
// takes: each ill-formed sequence is written as U+FFFD.
TEST(JsonWrite, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  const std::string bytes = "caf\xE9 \xE2\x82 ok \xF0\x9F\x98\x80 \xED\xA0\x80 \xC3";
  // A sequence that merely breaks off, like E2 82, becomes one U+FFFD. ED A0 80 would encode half
  // a surrogate pair, which UTF-8 forbids from its second byte on, so its three bytes are replaced
  // one by one.
  const std::string written = "caf\uFFFD \uFFFD ok \U0001F600 \uFFFD\uFFFD\uFFFD \uFFFD";
  Sample s{.name = bytes};
  auto round = read_json<Sample>(to_json(s));
  ASSERT_TRUE(round) << round.error().text();
  EXPECT_EQ(round->name, written);
  // Object keys have to be repaired in the same way as values, or the reader would refuse the
  // text.
  auto generic = parse_json_value(write_json(nlohmann::json{{bytes, bytes}}));
  ASSERT_TRUE(generic) << generic.error().text();
  EXPECT_EQ(*generic, (nlohmann::json{{written, written}}));
}

TEST(JsonWrite, RealsShortestRoundTrip) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Whole values keep ".0", so that they are read back as reals and not integers. Very large and
  // very small values change to an exponent: 1e16 does, the sixteen-digit number before the NaN
  // row does not. JSON has no form for NaN or infinity, so both are written as null.
  for (auto c : std::to_array<Case>({
           {0.0, "0.0"},
           {1500.0, "1500.0"},
           {0.1, "0.1"},
           {-2.5, "-2.5"},
           {1e300, "1e300"},
           {1.5e-7, "1.5e-7"},
           {0.00012, "0.00012"},
           {1e16, "1e16"},
           {1234567890123456.0, "1234567890123456.0"},
           {std::numeric_limits<double>::quiet_NaN(), "null"},
           {std::numeric_limits<double>::infinity(), "null"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_json_real(c.value), c.text);
  }
  // This form spells out every digit without an exponent, in contrast to format_json_real, which
  // gives 1.5e-7 for the value on the next line.
  EXPECT_EQ(json::float_display(1e21), "1000000000000000000000.0");
  EXPECT_EQ(json::float_display(1.5e-7), "0.00000015");
}

}  // namespace
}  // namespace quillory::util
