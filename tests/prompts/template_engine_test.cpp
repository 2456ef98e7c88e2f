/*
 * Drives the template parser and renderer through tables of template source, JSON context and
 * expected text or error. Source text first goes through `parse_template`, and the parsed result
 * is then rendered against a JSON record of variables; both steps report failure as a message in a
 * `std::expected`. The tables of successful output share one helper that runs both steps, while
 * the syntax tests stop after parsing. Messages are compared in full, so changing their wording or
 * the line they name breaks these tests. The last test covers the environment that keeps templates
 * under names.
 */
#include "prompts/template_engine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "prompts/template_parser.hpp"

namespace quillory::prompts {
namespace {

using nlohmann::json;

// Marks a parse failure with the prefix `parse: ` and passes render errors through unchanged. An
// expected message without that prefix therefore also proves that the source parsed and that
// rendering failed.
std::expected<std::string, std::string> render(std::string_view source, const json& context) {
  auto parsed = parse_template(source);
  if (!parsed) return std::unexpected("parse: " + parsed.error());
  return render_template(*parsed, context);
}

// The views point at string literals, which live for the whole program, so rows can be copied
// freely. `context` must be valid JSON, because `json::parse` throws on anything else.
struct Case {
  std::string_view source;
  std::string_view context;  // JSON text
  std::string_view expected;
};

// The fatal assertion guards `*out`, which holds no text after an error. It returns from this
// helper alone, so the caller's loop goes on with the next row and one run can list several
// failing rows.
void expect_renders(const Case& c) {
  SCOPED_TRACE(std::string(c.source) + " with " + std::string(c.context));
  auto out = render(c.source, json::parse(c.context));
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, c.expected);
}

// Zero in either number form, null, and an empty text, list or record are false. Size decides, not
// content: a text of one space and a list holding just 0 are true. 18446744073709551615 is the
// largest unsigned 64-bit value and does not fit a signed one.
TEST(TemplateEngine, ConditionTruthTable) {
  constexpr std::string_view kIf = "{% if v %}T{% else %}F{% endif %}";
  constexpr std::string_view kNot = "{% if not v %}T{% else %}F{% endif %}";
  for (auto c : std::to_array<std::pair<std::string_view, std::string_view>>({
           {R"({"v": true})", "T"},
           {R"({"v": false})", "F"},
           {R"({"v": 1})", "T"},
           {R"({"v": -1})", "T"},
           {R"({"v": 0})", "F"},
           {R"({"v": 0.5})", "T"},
           {R"({"v": 0.0})", "F"},
           {R"({"v": 18446744073709551615})", "T"},
           {R"({"v": "a"})", "T"},
           {R"({"v": ""})", "F"},
           {R"({"v": " "})", "T"},
           {R"({"v": [0]})", "T"},
           {R"({"v": []})", "F"},
           {R"({"v": {"a": 0}})", "T"},
           {R"({"v": {}})", "F"},
           {R"({"v": null})", "F"},
       })) {
    expect_renders({kIf, c.first, c.second});
    // The same row with the branches swapped, so `not` has to be the exact opposite: null gives F
    // under `if v` and T under `if not v`.
    expect_renders({kNot, c.first, c.second == "T" ? "F" : "T"});
  }
}

TEST(TemplateEngine, EqualityComparesTextsExactly) {
  constexpr std::string_view kEq = R"({% if v == "howto" %}T{% else %}F{% endif %})";
  // `not` must apply to the whole comparison. With "how_to" the comparison is false and the result
  // T; if `not` took `v` alone, a boolean would be compared with a text and the result would be F.
  // Single quotes have to work like double ones.
  constexpr std::string_view kNotEq = R"({% if not v == 'howto' %}T{% else %}F{% endif %})";
  // A list or null is unequal to the text and raises no error, even a list whose one element
  // matches. A variable that is absent from the context does fail in a comparison, as the
  // missing-value table shows.
  for (auto c : std::to_array<std::pair<std::string_view, std::string_view>>({
           {R"({"v": "howto"})", "T"},
           {R"({"v": "how_to"})", "F"},
           {R"({"v": "Howto"})", "F"},
           {R"({"v": "howto "})", "F"},
           {R"({"v": ["howto"]})", "F"},
           {R"({"v": null})", "F"},
       })) {
    expect_renders({kEq, c.first, c.second});
    expect_renders({kNotEq, c.first, c.second == "T" ? "F" : "T"});
  }
}

// Length counts characters, not bytes: "äb€" gives 3 although it takes 6 bytes in UTF-8. Loop
// names are scoped: with `x` = "o" and one element "i" the output is "oio", so the outer `x` is
// back after `endfor`. `loop.index` behaves the same way, which is why "1a2b/1" ends with the
// outer index 1 and not the inner 2.
TEST(TemplateEngine, SyntaxOfTheSubset) {
  for (auto c : std::to_array<Case>({
           // Output: texts as they are, numbers in decimal.
           {"{{ a }}|{{ b }}|{{ c }}|{{ d }}", R"({"a": "x", "b": -42, "c": 0.85, "d": 1.0})",
            "x|-42|0.85|1.0"},
           {"{{ n }}", R"({"n": 18446744073709551615})", "18446744073709551615"},
           {"{{f.caption}} / {{ f.size.w }}", R"({"f": {"caption": "c", "size": {"w": 3}}})",
            "c / 3"},
           // length counts list elements, record keys and characters.
           {"{{ l|length }} {{ r | length }} {{ s|length }} {{ f.items|length }}",
            R"({"l": [1, 2, 3], "r": {"a": 1}, "s": "äb€", "f": {"items": []}})", "3 1 3 0"},
           {"{% if l|length %}some{% endif %}", R"({"l": []})", ""},
           // elif chains take the first true branch.
           {R"({% if t == "a" %}A{% elif t == "b" %}B{% elif t %}other{% else %}none{% endif %})",
            R"({"t": "b"})", "B"},
           {R"({% if t == "a" %}A{% elif t == "b" %}B{% elif t %}other{% else %}none{% endif %})",
            R"({"t": "zz"})", "other"},
           {R"({% if t == "a" %}A{% elif t == "b" %}B{% elif t %}other{% else %}none{% endif %})",
            R"({"t": ""})", "none"},
           {"{% if a %}A{% endif %}.", R"({"a": 0})", "."},
           // Loops, their 1-based index, nesting and shadowing.
           {"{% for x in xs %}{{ loop.index }}={{ x }};{% endfor %}", R"({"xs": ["a", "b"]})",
            "1=a;2=b;"},
           {"{% for x in xs %}[{% endfor %}]", R"({"xs": []})", "]"},
           {"{% for r in rows %}{% for c in r.cells %}{{ loop.index }}{{ c }}{% endfor %}"
            "/{{ loop.index }} {% endfor %}",
            R"({"rows": [{"cells": ["a", "b"]}, {"cells": ["c"]}]})", "1a2b/1 1c/2 "},
           {"{{ x }}{% for x in xs %}{{ x }}{% endfor %}{{ x }}", R"({"x": "o", "xs": ["i"]})",
            "oio"},
           {"{% for f in fs %}{{ f.id }}{% if f.t %}:{{ f.t }}{% endif %} {% endfor %}",
            R"({"fs": [{"id": 1, "t": "x"}, {"id": 2, "t": ""}]})", "1:x 2 "},
       })) {
    expect_renders(c);
  }
}

// A block tag that is first on its line takes the spaces or tabs before it and one line end after
// it, CRLF counting as one. In the first row the blanks before both tags go, but the two spaces
// before B stay because they belong to the body. The final line end of the source is dropped
// separately, so "end\n\n" keeps one.
TEST(TemplateEngine, BlockTagLinesLeaveNoEmptyLineAndNoIndentation) {
  for (auto c : std::to_array<Case>({
           {"A\r\n  {% if x %}\r\n  B\r\n\t{% endif %}\r\nC", R"({"x": true})", "A\r\n  B\r\nC"},
           {"A\r\n  {% if x %}\r\n  B\r\n\t{% endif %}\r\nC", R"({"x": false})", "A\r\nC"},
           {"A\n{% for i in l %}\n- {{ i }}\n{% endfor %}\nB", R"({"l": [1, 2]})",
            "A\n- 1\n- 2\nB"},
           // Only one line end goes after a tag; a blank line after it stays.
           {"{% if x %}\r\n\r\nB{% endif %}", R"({"x": true})", "\r\nB"},
           // A tag inside a line strips nothing before it.
           {"a  {% if x %}b{% endif %}  c", R"({"x": true})", "a  b  c"},
           // Output tags keep their indentation and the line end after them.
           {"  {{ v }}\r\nz", R"({"v": "y"})", "  y\r\nz"},
           // One line end at the very end is dropped, a second one stays.
           {"end\r\n", "{}", "end"},
           {"end\n\n", "{}", "end\n"},
           {"end\r\n\r\n", "{}", "end\r\n"},
       })) {
    expect_renders(c);
  }
}

TEST(TemplateEngine, ValuesAreInsertedExactlyAndNeverReadAsSyntax) {
  // In a raw string `\n` is a backslash followed by an n, not a line end. The value mixes tags,
  // quotes and HTML characters so that a second template pass or any escaping would change the
  // output.
  std::string value = R"({{ reasons }} {% for r in reasons %}x{% endfor %} "q" <b> & 'a' \n {%)";
  auto out = render("[{{ v }}]", json{{"v", value}});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, "[" + value + "]");
}

TEST(TemplateEngine, MissingValuesFailWhereverTheyAreRead) {
  for (auto c : std::to_array<Case>({
           {"x {{ v }}", "{}", R"(undefined value "v" (line 1))"},
           {"\n\n{% if v %}{% endif %}", "{}", R"(undefined value "v" (line 3))"},
           {"{% if not v %}{% endif %}", "{}", R"(undefined value "v" (line 1))"},
           {R"({% if v == "a" %}{% endif %})", "{}", R"(undefined value "v" (line 1))"},
           {"{% if a %}{% elif v %}{% endif %}", R"({"a": false})",
            R"(undefined value "v" (line 1))"},
           {"{% for x in v %}{% endfor %}", "{}", R"(undefined value "v" (line 1))"},
           {"{{ v|length }}", "{}", R"(undefined value "v" (line 1))"},
           {"{{ f.caption }}", "{}", R"(undefined value "f" (line 1))"},
           {"{{ f.caption }}", R"({"f": {}})", R"(undefined value "f.caption" (line 1))"},
           {"{% for f in fs %}\n{{ f.caption }}{% endfor %}", R"({"fs": [{"caption": "a"}, {}]})",
            R"(undefined value "f.caption" (line 2))"},
           {"{{ f.caption }}", R"({"f": "text"})",
            R"(cannot read "f.caption": "f" is a text, not a record (line 1))"},
           {"{{ loop.index }}", "{}", R"(undefined value "loop" (line 1))"},
           // Values of the wrong kind.
           {"{% for x in v %}{% endfor %}", R"({"v": "abc"})",
            R"(cannot loop over "v": it is a text, not a list (line 1))"},
           {"{% for x in v %}{% endfor %}", R"({"v": {"a": 1}})",
            R"(cannot loop over "v": it is a record, not a list (line 1))"},
           {"{{ v|length }}", R"({"v": 3})",
            R"(cannot take the length of "v": it is an integer (line 1))"},
           {"{{ v }}", R"({"v": [1]})", R"(cannot print "v": it is a list (line 1))"},
           {"{{ v }}", R"({"v": true})", R"(cannot print "v": it is a boolean (line 1))"},
           {"{{ v }}", R"({"v": null})", R"(cannot print "v": it is null (line 1))"},
           {"{{ v }}", R"({"v": {}})", R"(cannot print "v": it is a record (line 1))"},
           {"{{ v }}", "[]", "the context is a list, not a record of variables"},
       })) {
    SCOPED_TRACE(c.source);
    auto out = render(c.source, json::parse(c.context));
    ASSERT_FALSE(out.has_value()) << *out;
    EXPECT_EQ(out.error(), c.expected);
  }
}

// The source reads `a`, `b`, `c` and `l` once each. Leaving out `a` alone is enough to fail, while
// an empty text prints nothing, is false in `if` and unequal to 'x', so callers have to pass ""
// for a value they lack.
TEST(TemplateEngine, AnEmptyTextStandsInForAMissingValue) {
  constexpr std::string_view kSource =
      "{{ a }}{% if b %}B{% endif %}{% if c == 'x' %}C{% endif %}{% for d in l %}{% endfor %}";
  EXPECT_FALSE(render(kSource, json{{"b", ""}, {"c", ""}, {"l", json::array()}}).has_value());
  auto out = render(kSource, json{{"a", ""}, {"b", ""}, {"c", ""}, {"l", json::array()}});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, "");
}

// Parsing alone must find these, with no context at hand. An `endfor` is refused while an `if` is
// the innermost open block, and `elif` after `else`. `loop` is reserved because a variable of that
// name would hide `loop.index`. In the last row the open quote swallows `%}`, so the tag counts as
// unclosed.
TEST(TemplateEngine, SyntaxErrorsNameTheLine) {
  for (auto c : std::to_array<std::pair<std::string_view, std::string_view>>({
           {"a {{ v", "syntax error (line 1): unclosed tag"},
           {"a\n{% if v %}", R"(syntax error (line 2): "if" block is never closed)"},
           {"{% for x in l %}{% if x %}{% endfor %}",
            R"(syntax error (line 1): unexpected "endfor")"},
           {"\n{% endif %}", R"(syntax error (line 2): unexpected "endif")"},
           {"{% if a %}{% else %}{% elif b %}{% endif %}",
            R"(syntax error (line 1): unexpected "elif")"},
           {"{% macro m %}", R"(syntax error (line 1): unknown block tag "macro")"},
           {"{{ v|upper }}", R"(syntax error (line 1): unknown filter "upper")"},
           {"{{ }}", "syntax error (line 1): expected a variable name, found the end of the tag"},
           {"{{ a b }}", R"(syntax error (line 1): expected the end of the tag, found "b")"},
           {"{{ a(1) }}", "syntax error (line 1): unexpected character '('"},
           {"{{ a. }}",
            "syntax error (line 1): expected an attribute name, found the end of the tag"},
           {"{% if a == b %}{% endif %}",
            R"(syntax error (line 1): expected a quoted text, found "b")"},
           {"{% if a and b %}{% endif %}",
            R"(syntax error (line 1): expected the end of the tag, found "and")"},
           {"{% for x of l %}{% endfor %}", R"(syntax error (line 1): expected "in", found "of")"},
           {"{% for loop in l %}{% endfor %}",
            R"(syntax error (line 1): "loop" cannot be a loop variable)"},
           {"{% if a %}{% endif a %}",
            R"(syntax error (line 1): expected the end of the tag, found "a")"},
           {"{% if a == \"x %}", "syntax error (line 1): unclosed tag"},
       })) {
    SCOPED_TRACE(c.first);
    auto parsed = parse_template(c.first);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.second);
  }
}

// One line per tag: "{% if v %}" n times, then as many "{% endif %}".
std::string nested_ifs(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "{% if v %}\n";
  out += "x\n";
  for (std::size_t i = 0; i < n; ++i) out += "{% endif %}\n";
  return out;
}

TEST(TemplateEngine, NestingIsLimitedBeforeTheStackIs) {
  auto deepest = parse_template(nested_ifs(64));
  ASSERT_TRUE(deepest.has_value()) << deepest.error();
  // All 128 tag lines vanish with their line ends, which leaves just the body line.
  EXPECT_EQ(render_template(*deepest, json{{"v", true}}).value(), "x\n");
  for (std::size_t n : {65, 100'000}) {
    SCOPED_TRACE(n);
    auto parsed = parse_template(nested_ifs(n));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "syntax error (line 65): blocks are nested more than 64 deep");
  }
  std::string loops;
  // Nothing closes these loops, yet the depth error has to come first, ahead of the one for an
  // unclosed block. The limit covers `for` as well as `if`.
  for (int i = 0; i < 65; ++i) loops += "{% for x in l %}";
  EXPECT_EQ(parse_template(loops).error(),
            "syntax error (line 1): blocks are nested more than 64 deep");
}

// The tag ends at the first `%}` outside quotes; ending it inside the text would leave an unclosed
// quote.
TEST(TemplateEngine, QuotedTextsMayHoldClosingBraces) {
  expect_renders({R"({% if v == "%}" %}yes{% endif %})", R"({"v": "%}"})", "yes"});
}

TEST(TemplateEnvironment, KeepsTemplatesByNameAndRefusesBrokenOnes) {
  TemplateEnvironment environment;
  ASSERT_TRUE(environment.add_template("a", "A {{ x }}").has_value());
  EXPECT_EQ(environment.add_template("a", "again").error(), R"(template "a" is already defined)");
  EXPECT_EQ(environment.add_template("b", "{% if %}").error(),
            "syntax error (line 1): expected a variable name, found the end of the tag");
  // Neither the duplicate nor the broken template was stored.
  EXPECT_EQ(environment.size(), 1U);
  EXPECT_EQ(environment.find("b").error(), R"(template "b" does not exist)");
  auto found = environment.find("a");
  ASSERT_TRUE(found.has_value());
  // One dereference opens the result, the second reaches the stored template. "A 1" proves that
  // the refused second definition did not replace the first.
  EXPECT_EQ(render_template(**found, json{{"x", 1}}).value(), "A 1");
}

}  // namespace
}  // namespace quillory::prompts
