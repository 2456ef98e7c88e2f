/*
 * Tests the conversions between outside values and stored ones: seconds to whole milliseconds,
 * milliseconds back to text, timed words from a reply into stored words, and a picture path into
 * the name a page refers to. The first three belong together, since the collected words get their
 * times from the same rounding plus an offset. Many rows sit at the ends of the 64-bit range,
 * where a plain cast or negation would be undefined.
 */
#include "util/convert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillory::util {
namespace {

// The incoming shape: times are seconds, counted from the start of the piece the words came from.
struct ReplyWord {
  std::string word;
  double start = 0;
  double end = 0;
};

// The stored shape: times are whole milliseconds after the offset was added. The defaulted
// comparison lets whole lists be checked at once.
struct Word {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string text;
  bool operator==(const Word&) const = default;
};

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(SecondsToMs, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double seconds;
    int64_t ms;
  };
  // 0.0625 s is 62.5 ms, an exact half, and goes to 63; its negative goes to -63. Values too large
  // for int64_t stop at its ends, and NaN, which has no nearest integer, gives 0.
  for (const auto& c : std::to_array<Case>({
           {0.0625, 63},
           {-0.0625, -63},
           {12.3456, 12346},
           {1.25, 1250},
           {-0.0, 0},
           {1e300, kMax},
           {-1e300, kMin},
           {9223372036854775.807, kMax},  // x 1000 reaches 2^63
           {std::numeric_limits<double>::infinity(), kMax},
           {-std::numeric_limits<double>::infinity(), kMin},
           {std::numeric_limits<double>::quiet_NaN(), 0},
           {-9223372036854775.808, kMin},
           {1e12, 1000000000000000},
       })) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(seconds_to_ms(c.seconds), c.ms);
  }
  EXPECT_EQ(offset_ms(30000, 1.25), 31250);
  EXPECT_EQ(offset_ms(kMax, 0.001), kMin);  // the offset wraps, without an error
  // The seconds stop at kMax first and the offset is added afterwards, hence kMax - 5.
  EXPECT_EQ(offset_ms(-5, 1e300), kMax - 5);
}

TEST(MsToSecondsText, SignDigitsAndThreeDecimals) {
  // -1 shows that the sign has to be written apart from the whole seconds, which are 0 and carry
  // no minus. kMin has no positive counterpart in int64_t, so its digits cannot come from simply
  // negating it.
  for (auto [ms, text] : std::to_array<std::pair<int64_t, std::string_view>>({
           {0, "0.000"},
           {12'345, "12.345"},
           {-1, "-0.001"},
           {-2'500, "-2.500"},
           {kMax, "9223372036854775.807"},
           {kMin, "-9223372036854775.808"},
       })) {
    EXPECT_EQ(ms_to_seconds_text(ms), text) << ms;
  }
}

TEST(CollectFilteredItems, TrimsDropsEmptyAndKeepsOrder) {
  std::vector<ReplyWord> words = {
      {" hello\n", 1.25, 1.5},    {"", 1.5, 1.6},
      {"   ", 1.6, 1.7},          {"\xC2\xA0\xC2\xA0", 1.7, 1.8},  // no-break spaces
      {"\xE3\x80\x80", 1.8, 1.9},                                  // ideographic space
      {"\xE2\x80\x8B", 2.0, 2.1},  // zero-width space is not white space
      {"back", 3.0, 2.5},          // end before start stays
      {"two words", 3.0, 2.5},
  };
  // Four of the eight words are left. With the offset of 30000, "hello" moves from 1.25 s to 1250
  // + 30000 = 31250 ms. White space inside "two words" is kept, as only the ends are trimmed.
  auto out = collect_filtered_items<Word>(std::move(words), 30000);
  EXPECT_EQ(out, (std::vector<Word>{{31250, 31500, "hello"},
                                    {32000, 32100, "\xE2\x80\x8B"},
                                    {33000, 32500, "back"},
                                    {33000, 32500, "two words"}}));
  EXPECT_TRUE(collect_filtered_items<Word>(std::vector<ReplyWord>{}, 0).empty());
  EXPECT_TRUE(
      collect_filtered_items<Word>(std::vector<ReplyWord>{{" ", 0, 0}, {"\t", 0, 0}}, 0).empty());
}

TEST(WebsitePictureAddress, LastNameByWindowsRules) {
  struct Case {
    std::string_view path;
    std::string_view address;
  };
  // Both slashes separate names, and separators or a single dot at the end are passed over, so
  // "dir/." gives "dir". Where no plain last name is left, as for a root, a drive, a server share
  // or a path ending in "..", the path comes back unchanged. A server without a share is treated
  // as an ordinary name.
  for (const auto& c : std::to_array<Case>({
           {"a/b.jpg", "b.jpg"},
           {"a\\b.jpg", "b.jpg"},
           {"frames/f00000500.jpg", "f00000500.jpg"},
           {"b.jpg", "b.jpg"},
           {"dir/", "dir"},
           {"dir\\", "dir"},
           {"dir/.", "dir"},
           {"a//b\\\\c.jpg", "c.jpg"},
           {"..", ".."},
           {"a/..", "a/.."},
           {"../b.jpg", "b.jpg"},
           {"/", "/"},
           {"\\", "\\"},
           {".", "."},
           {"./", "./"},
           {"", ""},
           {"C:", "C:"},
           {"C:\\", "C:\\"},
           {"C:pic.jpg", "pic.jpg"},
           {"C:\\x\\pic.jpg", "pic.jpg"},
           {"\\\\server\\share", "\\\\server\\share"},
           {"\\\\server\\share\\", "\\\\server\\share\\"},
           {"\\\\server\\share\\p.png", "p.png"},
           {"//server/share", "//server/share"},
           {"\\\\server", "server"},
           {"frames/my pic & café.jpg", "my pic & café.jpg"},
       })) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(website_picture_address(c.path), c.address);
  }
}

}  // namespace
}  // namespace quillory::util
