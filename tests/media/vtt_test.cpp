#include "media/vtt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace quillory::media {
namespace {

TEST(VttTimestamp, Table) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string_view text;
    std::optional<int64_t> ms;
  };
  for (const auto& c : std::to_array<Case>({
           {"00:01.500", 1500},
           {" 00:00:01,500\t", 1500},
           {"01:02:03.004", 3723004},
           {"0:90", 90000},
           {"75:00.000", 4500000},
           {"-1:00", -60000},
           {"+1:+2", 62000},
           {"00:00.0005", 1},
           {"00:00.0015", 2},
           {"0:-0.0005", -1},
           {"0:1e3", 1000000},
           {"0:nan", 0},
           {"1:NaN", 60000},
           {"1:00:00.0005", 3600001},
           {"99999999999999999:00:00", kMax},
           {"00:00:00:01.000", std::nullopt},
           {"01.500", std::nullopt},
           {"", std::nullopt},
           {"a:00", std::nullopt},
           {"1.5:00", std::nullopt},
           {"00:1.5x", std::nullopt},
           {"+-1:00", std::nullopt},
           {"00:", std::nullopt},
           {"999999999999999999999:00", std::nullopt},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_vtt_timestamp(c.text), c.ms);
  }
}

TEST(VttCaptionLine, Cleaning) {
  struct Case {
    std::string_view line;
    std::string_view cleaned;
  };
  for (const auto& c : std::to_array<Case>({
           {"<v Ana><i>Hello</i>   <b>there</b></v>", "Hello there"},
           {"we<00:00:01.200><c> said</c><00:00:01.500><c> so</c>", "we said so"},
           {"a > b", "a b"},
           {"if a < b then", "if a"},
           {"Tom &amp; Jerry &quot;live&quot; &#39;now&#39;", "Tom & Jerry \"live\" 'now'"},
           {"&amp;lt;", "<"},
           {"&lt;i&gt;shown&lt;/i&gt;", "<i>shown</i>"},
           {"a&nbsp;&nbsp;b &#160; c &copy;", "a b &#160; c &copy;"},
           {"<c.yellow></c>", ""},
           {"\u00a0 spaced\u2003out \t", "spaced out"},
       })) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clean_caption_line(c.line), c.cleaned);
  }
}

using Cues = std::vector<CaptionCue>;

TEST(VttCues, FileLayouts) {
  struct Case {
    std::string_view name;
    std::string_view text;
    Cues cues;
  };
  for (const auto& c : std::to_array<Case>({
           {"empty", "", {}},
           {"header only", "WEBVTT\nKind: captions\nLanguage: en\n", {}},
           {"vtt with settings and crlf",
            "WEBVTT\r\n\r\nNOTE a comment\r\n\r\n1\r\n00:01.500 --> 00:04.000 align:start "
            "position:0%\r\nHello\r\n  world  \r\n\r\n00:00:05.000 --> 00:00:06.000\r\nAgain",
            {{1500, 4000, {"Hello", "world"}}, {5000, 6000, {"Again"}}}},
           {"srt layout",
            "1\n00:00:01,500 --> 00:00:04,000\nOne\n\n2\n00:00:04,000 --> 00:00:05,000\nTwo\n",
            {{1500, 4000, {"One"}}, {4000, 5000, {"Two"}}}},
           {"no spaces around the arrow", "00:01.000-->00:02.000\nx\n", {{1000, 2000, {"x"}}}},
           {"bad timing lines skip their text",
            "00:01.000 -->\nlost\n\n00:00:00:01.000 --> 00:02.000\nlost too\n\n"
            "00:03.000 --> 00:04.000\nkept\n",
            {{3000, 4000, {"kept"}}}},
           {"a space-only line closes the cue at once",
            "00:01.000 --> 00:02.000\n \nskipped words\n\n00:03.000 --> 00:04.000\nnext\n",
            {{3000, 4000, {"next"}}}},
           {"a timing line inside cue text is text",
            "00:01.000 --> 00:02.000\nfirst\n00:02.000 --> 00:03.000\nsecond\n",
            {{1000, 2000, {"first", "00:02.000 -- 00:03.000", "second"}}}},
           {"tag-only lines vanish, empty cues are dropped",
            "00:01.000 --> 00:02.000\n<c></c>\n\n00:02.000 --> 00:03.000\n<i></i>\nword\n",
            {{2000, 3000, {"word"}}}},
           {"times as written",
            "00:05.000 --> 00:01.000\nbackwards\n\r\n",
            {{5000, 1000, {"backwards"}}}},
           {"lone carriage return stays in the line",
            "00:01.000 --> 00:02.000\na\rb\n",
            {{1000, 2000, {"a b"}}}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_webvtt_captions(c.text), c.cues);
  }
}

}  // namespace
}  // namespace quillory::media
