// Cutting a publishing login out of reply texts and values.
#include "export/secret_scrub.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "util/base64.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

TEST(SecretScrub, EveryFormOfTheLoginIsCut) {
  const std::string basic = util::encode_base64("editor:s3/cr+t");  // ends in "="
  ASSERT_TRUE(basic.ends_with('='));
  std::string unpadded = basic;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  const SecretScrubber scrub("s3/cr+t", "editor");
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::to_array<Case>({
           {"Bearer s3/cr+t was refused", "Bearer [hidden] was refused"},
           {"Authorization: Basic " + basic, "Authorization: Basic [hidden]"},
           {"echo " + unpadded + "%3D", "echo [hidden]"},
           {"echo " + unpadded + ".", "echo [hidden]."},
           {"token=s3%2Fcr%2Bt&x=1", "token=[hidden]&x=1"},
           {"token=s3%2fcr%2bt", "token=[hidden]"},
           {"twice s3/cr+ts3/cr+t", "twice [hidden][hidden]"},
           {"nothing here", "nothing here"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(scrub.scrub(c.in), c.out);
  }
  EXPECT_EQ(SecretScrubber().scrub("s3/cr+t"), "s3/cr+t");
  // A blank secret cuts nothing: it would otherwise eat every space.
  EXPECT_EQ(SecretScrubber("  ").scrub("a b  c"), "a b  c");
  // Also the secret without the white space around it.
  EXPECT_EQ(SecretScrubber(" pad ").scrub("x:pad."), "x:[hidden].");
}

TEST(SecretScrub, ReplyValuesKeysIncluded) {
  SecretScrubber scrub("abcd efgh");
  scrub.also("abcdefgh", "editor");
  // As a site writes it, with JSON escapes: parsed first, then scrubbed.
  const json reply = json::parse(R"({"message":"bad password abcd\u0020efgh",
      "errors":{"abcdefgh":["no"]},"link":"https://site/?p=abcdefgh","id":5,
      "data":[{"echo":")" + util::encode_base64("editor:abcdefgh") +
                                 R"("}]})");
  EXPECT_EQ(scrub.scrub_json(reply), json::parse(R"({"message":"bad password [hidden]",
      "errors":{"[hidden]":["no"]},"link":"https://site/?p=[hidden]","id":5,
      "data":[{"echo":"[hidden]"}]})"));
}

}  // namespace
}  // namespace quillory::exports
