// Price reading: the two readings through the real router and the loopback
// server, and the merge of their numbers.
#include "pipeline/frames/prices.hpp"

#include <gtest/gtest.h>

#include "pipeline/frames/describe.hpp"
#include "pipeline/frames/vision_fixture.hpp"

namespace quillory::pipeline {
namespace {

using nlohmann::json;
using vision_test::sent_jpeg;
using vision_test::write_jpeg;

// A std::string, so that the expected texts below can join it with + to the parts that stay.
const std::string kUnreadable(kUnreadablePrice);

// A price needs a currency mark and a digit somewhere in the same text, not side by side: "£ and
// 5" counts, "$ only" does not. The mark is matched as written, so "29 usd" fails where "29 EUR"
// passes, and the Arabic-Indic digit in the last case is no digit here.
TEST(Prices, WhatLooksLikeAPrice) {
  struct Case {
    std::string_view text;
    bool want;
  };
  for (const Case& c : std::to_array<Case>({{"$29", true},
                                            {"29 EUR", true},
                                            {"£ and 5", true},
                                            {"Total 12 | only $", true},
                                            {"29 usd", false},
                                            {"Pro plan | 29 per month", false},
                                            {"$ only", false},
                                            {"\u0669 €", false}})) {
    EXPECT_EQ(looks_like_price(c.text), c.want) << c.text;
  }
  // The hint works part by part, split at " | ", and drops the parts without a price. "Total 12 |
  // only $" therefore passes the check on the whole text above, yet yields an empty hint, as
  // neither part has both mark and digit.
  EXPECT_EQ(price_hint("Price: $29 | Plan: Pro | 5 EUR"), "Price: $29 | 5 EUR");
  EXPECT_EQ(price_hint("Total 12 | only $"), "");
}

// A part is kept when both readings agree with it, corrected when they agree with each other on
// another price, and otherwise replaced whole by the unreadable mark. Order does not matter, but
// number does: one $29 cannot vouch for "$29 / $99", and two $7 against one $7 is no agreement.
// "$1,199" and "USD 1199" agree, and the correction keeps the form of the first.
TEST(Prices, MergeKeepsCorrectsOrReplacesEachPricePart) {
  using L = std::vector<std::string>;
  struct Case {
    std::string_view visible;
    L first, second;
    std::string want;
  };
  for (const Case& c : std::to_array<Case>({
           {"Price: $29 | Plan: Pro", {"$29"}, {"$29"}, "Price: $29 | Plan: Pro"},
           {"Price: $29 | Plan: Pro", {"$29"}, {"$28"}, kUnreadable + " | Plan: Pro"},
           {"Price: $29 | Plan: Pro", {"$39"}, {"$39"}, "Price: $39 | Plan: Pro"},
           {"Price: $29 | Plan: Pro", {}, {}, kUnreadable + " | Plan: Pro"},
           {"$29 / $99", {"$29"}, {"$29"}, kUnreadable},
           {"$29 / $99", {"$29", "$99"}, {"$99", "$29"}, "$29 / $99"},
           {"Total 12 | only $", {}, {}, "Total 12 | only $"},
           {"Only $1,299 today", {"$1,199"}, {"USD 1199"}, "Only $1,199 today"},
           {"Now $5", {"$7", "$7"}, {"$7"}, kUnreadable},
           // Numbers that are no price need no reading.
           {"WEEK 2: $19.99", {"$19.99"}, {"$19.99"}, "WEEK 2: $19.99"},
           {"3 FOR $10", {"$10"}, {"$10"}, "3 FOR $10"},
           {"SAVE 20%: $24", {"$24"}, {"$24"}, "SAVE 20%: $24"},
           {"Pack of 6 19,99 €", {"19,99 €"}, {"€19,99"}, "Pack of 6 19,99 €"},
           {"WEEK 2: $19.99", {"$18.99"}, {"$18.99"}, "WEEK 2: $18.99"},
           {"WEEK 2: $19.99", {"$19.99"}, {"$17.99"}, kUnreadable},
       })) {
    EXPECT_EQ(merge_price_readings(c.visible, c.first, c.second), c.want) << c.visible;
  }
}

class PriceReadingTest : public vision_test::VisionTest {
 protected:
  // Queue the replies before calling this, as the readings are requested inside check_prices. The
  // server is shared by all calls in a test, so its request list keeps growing.
  std::string check(std::string_view visible, const std::string& picture) {
    RoutedCompleter c = completer();
    return check_prices(c, visible, picture);
  }
};

// Checks the result and also the two requests behind it: both use the same schema and token limit,
// but they carry the picture at different sizes.
TEST_F(PriceReadingTest, TwoAgreeingReadingsKeepThePrice) {
  const std::string picture = write_jpeg(dir_ / "f.jpg", 1280, 720);
  reply(R"({"prices":["$29"]})");
  reply(R"({"prices":["$29"]})");
  EXPECT_EQ(check("Price: $29 | Plan: Pro", picture), "Price: $29 | Plan: Pro");

  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  for (const json& body : bodies) {
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "prices");
    EXPECT_EQ(body["max_tokens"], 1000);
    EXPECT_EQ(body["messages"].size(), 1u);
  }
  // The price part of the visible text reaches the model inside the prompt.
  EXPECT_NE(vision_test::sent_prompt(bodies[0]).find("Price: $29"), std::string::npos);
  auto own = media::decode_picture(sent_jpeg(bodies[0]));
  auto zoomed = media::decode_picture(sent_jpeg(bodies[1]));
  ASSERT_TRUE(own && zoomed);
  EXPECT_EQ(std::pair(own->width(), own->height()), std::pair(1280u, 720u));
  // The second reading gets the picture enlarged 1.75 times: 1280 x 1.75 = 2240 and 720 x 1.75 =
  // 1260.
  EXPECT_EQ(std::pair(zoomed->width(), zoomed->height()), std::pair(2240u, 1260u));
}

TEST_F(PriceReadingTest, DisagreeingOrFailedReadingsHideThePrice) {
  const std::string picture = write_jpeg(dir_ / "f.jpg", 320, 180);
  reply(R"({"prices":["$29"]})");
  reply(R"({"prices":["$28"]})");
  EXPECT_EQ(check("Price: $29 | Plan: Pro", picture), kUnreadable + " | Plan: Pro");

  reply(R"({"prices":["$39"]})");
  reply(R"({"prices":["$39"]})");
  EXPECT_EQ(check("Price: $29 | Plan: Pro", picture), "Price: $39 | Plan: Pro");

  // The second answer is prose, not JSON, so that reading fails although it names the same $29.
  // One good reading is not enough to keep the price.
  reply(R"({"prices":["$29"]})");
  reply("The price reads $29.");
  EXPECT_EQ(check("Price: $29 | Plan: Pro", picture), kUnreadable + " | Plan: Pro");
}

// The picture is decoded before a request is made, so bytes that are no picture end as bad_output
// without reaching the server. For check_prices that means two failed readings, which hide the
// price.
TEST_F(PriceReadingTest, APictureThatDoesNotDecodeIsNotSent) {
  RoutedCompleter c = completer();
  auto read = read_prices(c, "not a picture", "", 1.0f);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), ai::AiError::Kind::bad_output);
  EXPECT_EQ(check("Price: $29", "not a picture"), kUnreadable);
  EXPECT_TRUE(server_.chat_requests().empty());
}

// "29 per month" has a number but no currency mark, so the description is the sole request and its
// text comes back unchanged.
TEST_F(PriceReadingTest, ADescriptionWithoutACurrencyMarkMakesNoReading) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  reply(
      R"({"caption":"Plan table","frame_type":"slide","visible_text":"Pro plan | 29 per month","usefulness":0.8})");
  RoutedCompleter c = completer();
  auto out = describe_frame(0, dir_ / "f.jpg", c, "");
  ASSERT_TRUE(out.described.has_value());
  EXPECT_EQ(out.described->visible_text, "Pro plan | 29 per month");
  EXPECT_EQ(server_.chat_requests().size(), 1u);
}

TEST_F(PriceReadingTest, ADescriptionWithAPriceIsCheckedBeforeItIsHandedBack) {
  write_jpeg(dir_ / "f.jpg", 320, 180);
  // Replies are handed out in the order queued: the description first, then the two readings,
  // which makes the three requests counted below.
  reply(
      R"({"caption":"Plan table","frame_type":"slide","visible_text":"Price: $29 | Plan: Pro","usefulness":0.8})");
  reply(R"({"prices":["$29"]})");
  reply(R"({"prices":["$28"]})");
  RoutedCompleter c = completer();
  auto out = describe_frame(0, dir_ / "f.jpg", c, "");
  ASSERT_TRUE(out.described.has_value());
  EXPECT_EQ(out.described->visible_text, kUnreadable + " | Plan: Pro");
  EXPECT_EQ(server_.chat_requests().size(), 3u);
}

}  // namespace
}  // namespace quillory::pipeline
