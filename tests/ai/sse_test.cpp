#include "ai/sse.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quillory::ai {
namespace {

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
  for (const auto& c : std::vector<Case>{
           {"data: a\ndata: b\n\n", {{"a\nb", std::nullopt}}},
           {"data:whole\n\n", {{"whole", std::nullopt}}},
           {"data:  two\n\n", {{" two", std::nullopt}}},
           {"data:\ndata: \n\n", {{"\n", std::nullopt}}},
           {"event: ping\n\n", {{"", "ping"}}},
           {"event:  spaced  \ndata: x\n\n", {{"x", "spaced"}}},
           {"event: a\nevent: b\n\n", {{"", "b"}}},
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
  const std::string stream =
      "event: message_start\r\ndata: {\"t\":\"é€😀\"}\r\n\r\n: keep-alive\n"
      "data: [DONE]\n\ndata: tail";
  SseParser whole;
  auto expected = feed_all(whole, {stream, "\n\n"});
  ASSERT_EQ(expected.size(), 3u);
  for (size_t i = 0; i <= stream.size(); ++i) {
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
  EXPECT_EQ(p.feed("\n\n")->front().data, "two");
}

TEST(Sse, OverlongLineFails) {
  SseParser p;
  std::string big(SseParser::kMaxLine + 1, 'x');
  EXPECT_FALSE(p.feed(big));
}

}  // namespace
}  // namespace quillory::ai
