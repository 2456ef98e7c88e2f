/*
 * Feeds pieces of an event stream to SseParser and compares the events that come out. The parser
 * keeps unfinished lines and events between calls, so each case starts with a new one and a stream
 * may be cut at any byte. A blank line is what releases an event. The later tests cover the size
 * bound, which turns a feed into an error, and a long line that arrives in small pieces.
 */
#include "ai/sse.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillory::ai {
namespace {

// Passes the chunks in order to the one parser given and joins the events of all calls, so the
// result does not show which chunk completed an event.
std::vector<SseEvent> feed_all(SseParser& p, std::vector<std::string_view> chunks) {
  std::vector<SseEvent> out;
  for (auto chunk : chunks) {
    auto events = p.feed(chunk);
    EXPECT_TRUE(events);
    out.insert(out.end(), events->begin(), events->end());
  }
  return out;
}

TEST(Sse, LineRules) {
  struct Case {
    std::string_view stream;
    std::vector<SseEvent> events;
  };
  // Data lines are joined with a newline, and one space after the colon is dropped: "data:  two"
  // keeps its second space. Two empty data lines give "\n", while a single one gives no event. An
  // event name does not outlive its blank line, a lone carriage return stays in the text, and an
  // invalid byte becomes the replacement character U+FFFD.
  for (const auto& c : std::vector<Case>{
           {"data: a\ndata: b\n\n", {{"a\nb", std::nullopt}}},
           {"data:whole\n\n", {{"whole", std::nullopt}}},
           {"data:  two\n\n", {{" two", std::nullopt}}},
           {"data:\ndata: \n\n", {{"\n", std::nullopt}}},
           // Keep-alives without data are no events.
           {"event: ping\n\n", {}},
           {"event: ping\n\nevent: ping\ndata: 1\n\n", {{"1", "ping"}}},
           {"data:\n\n", {}},
           {"event:  spaced  \ndata: x\n\n", {{"x", "spaced"}}},
           {"event: a\nevent: b\ndata: x\n\n", {{"x", "b"}}},
           {": comment\nid: 4\nretry: 10\ndata\n\n", {}},
           {"\n\n", {}},
           {"data: crlf\r\n\r\n", {{"crlf", std::nullopt}}},
           {"data: mid\rline\n\n", {{"mid\rline", std::nullopt}}},
           {"data: bad \xff byte\n\n", {{"bad \xEF\xBF\xBD byte", std::nullopt}}},
       }) {
    SCOPED_TRACE(c.stream);
    SseParser p;
    EXPECT_EQ(feed_all(p, {c.stream}), c.events);
  }
}

TEST(Sse, EveryChunkSplitGivesTheSameEvents) {
  // Mixes both line endings with characters of two, three and four bytes, so some cuts fall
  // between \r and \n or inside a character. It ends in an unfinished event.
  const std::string stream =
      "event: message_start\r\ndata: {\"t\":\"é€😀\"}\r\n\r\n: keep-alive\n"
      "data: [DONE]\n\ndata: tail";
  SseParser whole;
  // The extra blank line completes "tail", the third event after the message_start one and [DONE].
  auto expected = feed_all(whole, {stream, "\n\n"});
  ASSERT_EQ(expected.size(), 3u);
  for (size_t i = 0; i <= stream.size(); ++i) {
    // Starting at i makes the middle chunk empty at first, so empty feeds are covered too.
    for (size_t j = i; j <= stream.size(); j += 3) {
      SseParser p;
      std::string_view s = stream;
      auto got = feed_all(p, {s.substr(0, i), s.substr(i, j - i), s.substr(j), "\n\n"});
      ASSERT_EQ(got, expected) << "split at " << i << " and " << j;
    }
  }
}

TEST(Sse, LastEventOnlyAfterItsBlankLine) {
  SseParser p;
  EXPECT_TRUE(p.feed("data: one\n")->empty());
  EXPECT_EQ(p.feed("\n")->size(), 1u);
  EXPECT_TRUE(p.feed("data: two")->empty());
  // The first newline ends the line, the second the event.
  EXPECT_EQ(p.feed("\n\n")->front().data, "two");
}

TEST(Sse, OverlongLineFails) {
  SseParser p;
  // There is no newline in it, so the bound must hold for a line still incomplete.
  std::string big(SseParser::kMaxLine + 1, 'x');
  EXPECT_FALSE(p.feed(big));
}

// Each data line counts with its separator, so many short lines trip the
// bound as one long line would; a complete line is bounded too.
TEST(Sse, TheBoundCountsLineSeparatorsAndCompleteLines) {
  struct Case {
    std::string stream;
    std::optional<std::string> error;
  };
  auto lines = [](int n, std::string_view line) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
  };
  // With a bound of 100, an empty data line counts 1 and "data: x" counts 2. So 100 empty lines or
  // 50 of the others just fit, while 101 make 101 and 51 make 102. The last two cases break the
  // line bound instead, one with a finished comment line and one with an unfinished data line.
  for (const auto& c : std::vector<Case>{
           {lines(100, "data:\n") + "\n", std::nullopt},
           {lines(101, "data:\n") + "\n", "an event in the reply stream is too large"},
           {lines(50, "data: x\n") + "\n", std::nullopt},
           {lines(51, "data: x\n") + "\n", "an event in the reply stream is too large"},
           {": " + std::string(101, 'c') + "\n", "a line in the reply stream is too long"},
           {"data: " + std::string(101, 'x'), "a line in the reply stream is too long"},
       }) {
    SCOPED_TRACE(c.stream.substr(0, 20));
    SseParser p(100);
    auto events = p.feed(c.stream);
    if (c.error) {
      ASSERT_FALSE(events.has_value());
      EXPECT_EQ(events.error(), *c.error);
    } else {
      ASSERT_TRUE(events.has_value()) << events.error();
      EXPECT_EQ(events->size(), 1u);
    }
  }
}

// A long line arriving in small pieces reads whole (its scanned part is not
// searched again; the time that saves is measured in bench/).
TEST(Sse, ALongLineInSmallPiecesReadsWhole) {
  const std::string text(100'000, 'y');
  const std::string stream = "data: " + text + "\n\n";
  SseParser p;
  std::vector<SseEvent> got;
  for (size_t at = 0; at < stream.size(); at += 7) {
    // The stream has 100,008 bytes, so the last piece is 6 long; substr stops at the end. That
    // piece holds both newlines, and only then can the event appear.
    auto events = p.feed(std::string_view(stream).substr(at, 7));
    ASSERT_TRUE(events.has_value());
    got.insert(got.end(), events->begin(), events->end());
  }
  EXPECT_EQ(got, (std::vector<SseEvent>{{text, std::nullopt}}));
}

}  // namespace
}  // namespace quillory::ai
