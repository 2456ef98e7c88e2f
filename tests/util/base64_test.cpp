/*
 * Checks Base64 in both directions on the same pairs of bytes and text, then checks that the
 * decoder answers nullopt, not partial bytes, for malformed text.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillory::util {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardForm) {
  struct Case {
    std::string bytes, text;
  };
  // The last row passes its length of 3 because a NUL byte would otherwise end the literal early;
  // its text uses both + and /.
  for (const Case& c : std::to_array<Case>({{"", ""},
                                            {"f", "Zg=="},
                                            {"fo", "Zm8="},
                                            {"foo", "Zm9v"},
                                            {"foob", "Zm9vYg=="},
                                            {std::string("\xfb\xff\x00", 3), "+/8A"}})) {
    EXPECT_EQ(encode_base64(c.bytes), c.text);
    EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RefusesTextThatIsNotPaddedStandardBase64) {
  // "Zm-_" is written in the URL-safe alphabet, which this decoder does not take.
  for (std::string_view bad : {"Zg", "Zg=a", "Z===", "Zm9v\n", "Zm-_", "=Zg="})
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace quillory::util
