// The social post and keyword commands through the real router to the
// loopback scripted model server, saved as an OpenAI-compatible provider.
#include "commands/social.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/config.hpp"
#include "commands/keyword.hpp"
#include "db/articles.hpp"
#include "db/settings.hpp"
#include "jobs/queue.hpp"
#include "peers/scripted_model.hpp"
#include "support/test_app_state.hpp"

namespace quillory::commands {
namespace social_test {

using exports::SocialPlatform;
using nlohmann::json;
using peers::ScriptStep;

// Covers the requests that the social post and keyword commands send, and what they make of the
// replies. Replies are queued on the scripted server before a command runs, and the recorded
// requests are read afterwards. The server keeps its record for the whole test, so a test looks at
// the last request or compares counts from before and after. KeywordTest builds on the social post
// fixture and shares its server and saved provider. Prompt text, token limits and error messages
// are compared literally, so a change of wording in the commands has to be made here too.
json paragraph_doc(const std::string& text) {
  return {
      {"type", "doc"},
      {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
}

class ModelCommandsTest : public ::testing::Test {
 protected:
  // Saves the scripted server as the provider before each test. A test that needs no provider
  // overwrites the same "ai" setting.
  void SetUp() override {
    ASSERT_TRUE(db::write_setting(
        pool(), "ai",
        ai::serialize_ai_settings(peers::scripted_provider_settings(server_.base_url()))));
  }
  const db::Pool& pool() { return t_->state->queue->db(); }
  // A cloud job with an article in German.
  std::string add_job(std::optional<std::string> voice = std::nullopt,
                      const std::string& text = "Short words here.") {
    records::JobOptions options;
    options.ai_mode = records::AiMode::cloud;
    options.brand_voice = std::move(voice);
    const std::string id = t_->state->queue->enqueue_job({"https://host/v", options})->id;
    // EXPECT_TRUE rather than ASSERT_TRUE, because this function returns the id.
    EXPECT_TRUE(
        db::store_generated_article(pool(), id, "Title", "de", paragraph_doc(text).dump(), 3, "p"));
    return id;
  }
  std::expected<std::string, AppError> post(const std::string& job, SocialPlatform platform) {
    return generate_social_post(*t_->state, job, platform);
  }
  std::vector<peers::ScriptedRequest> sent(const std::string& name = "") {
    return server_.requests(name);
  }

  // Declared before t_ and so destroyed after it: the server outlives the state whose router calls
  // it.
  peers::ScriptedModelServer server_;
  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
};

TEST_F(ModelCommandsTest, TheSocialPostRequest) {
  server_.script("", {ScriptStep::reply("A post.")});
  ASSERT_EQ(post(add_job(), SocialPlatform::linkedin).value(), "A post.");
  auto request = sent().at(0);
  // With no brand voice nothing follows the fixed instructions. The second request below has the
  // voice block after this same ending.
  EXPECT_TRUE(request.system->ends_with("no surrounding quotation marks.")) << *request.system;
  EXPECT_NE(request.system->find("language of the article (de)"), std::string::npos);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, "user");
  EXPECT_EQ(request.prompt(),
            "Article title: Title\n\nArticle:\nShort words here.\n\nWrite this for LinkedIn: A "
            "LinkedIn post of 150 to 250 words. The first line is a hook that stands alone (it "
            "is all people see before \"see more\"): a concrete insight, a problem or a "
            "surprising fact from the article. Then short paragraphs of 1 to 2 sentences with a "
            "blank line between them, professional but human. End with one question that "
            "invites comments, then 3 to 5 relevant hashtags on the last line. At most 2 "
            "emojis, none in the first line. No links in the text; write \"Link in the first "
            "comment\" as the final line before the hashtags.");
  // Compared as float with a small tolerance, since 0.7 has no exact binary form.
  EXPECT_FLOAT_EQ(static_cast<float>(request.temperature.value()), 0.7F);
  EXPECT_EQ(request.max_tokens, 900u);

  server_.script("", {ScriptStep::reply("Another.")});
  // The voice belongs to the job, so a second job is needed to send one.
  ASSERT_TRUE(post(add_job("Warm and plain."), SocialPlatform::linkedin));
  // The chat client sends the system text trimmed, so the voice block's
  // closing line feed does not travel.
  EXPECT_TRUE(sent().at(1).system->ends_with(
      "no surrounding quotation marks.\nWrite in this brand voice (it never allows inventing "
      "facts):\nWarm and plain."))
      << *sent().at(1).system;
  // The function itself keeps the closing line feed, so it is the client that drops it.
  EXPECT_TRUE(exports::with_brand_voice("de", "Warm and plain.").ends_with("\nWarm and plain.\n"));
}

TEST_F(ModelCommandsTest, BudgetsPerPlatformAndTheWordCap) {
  std::string words;
  // The words are joined by a blank and a line feed, as in "w1 \nw2". The prompt is expected to
  // hold "w3499 w3500", so each run of white space becomes one blank.
  for (int i = 1; i <= 5000; ++i) words += (i > 1 ? " \n" : "") + ("w" + std::to_string(i));
  const std::string job = add_job(std::nullopt, words);
  struct Case {
    SocialPlatform platform;
    std::uint64_t max_tokens;
    std::string_view name;
  };
  for (const auto& c : std::to_array<Case>({{SocialPlatform::facebook, 900, "Facebook"},
                                            {SocialPlatform::instagram, 900, "Instagram"},
                                            {SocialPlatform::x_post, 300, "X"},
                                            {SocialPlatform::x_thread, 1400, "X"}})) {
    // The token limit tells the two X formats apart, 300 against 1400, where the name "X" is the
    // same for both.
    SCOPED_TRACE(c.max_tokens);
    server_.script("", {ScriptStep::reply("Fits.")});
    ASSERT_TRUE(post(job, c.platform));
    const auto request = sent().back();
    EXPECT_EQ(request.max_tokens, c.max_tokens);
    const std::string prompt = request.prompt();
    // The instructions follow directly after word 3500, so the cut leaves no mark such as an
    // ellipsis.
    EXPECT_NE(prompt.find(" w3499 w3500\n\nWrite this for " + std::string(c.name) + ": "),
              std::string::npos);
    EXPECT_EQ(prompt.find("w3501"), std::string::npos);
  }
}

// The text has no white space at all, so a cap that split on blanks would see one long word and
// cut nothing.
TEST_F(ModelCommandsTest, TheWordCapCountsTheWordsOfJapanese) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "写真、";  // 5000 words, no white space
  const std::string job = add_job(std::nullopt, text);
  server_.script("", {ScriptStep::reply("Fits.")});
  ASSERT_TRUE(post(job, SocialPlatform::facebook));
  const std::string prompt = sent().back().prompt();
  std::size_t words = 0;
  // Moving on by one byte is enough: the next bytes are UTF-8 continuation bytes, where no match
  // can begin.
  for (std::size_t at = prompt.find("写真、"); at != std::string::npos;
       at = prompt.find("写真、", at + 1))
    ++words;
  EXPECT_EQ(words, 3500u);
}

TEST_F(ModelCommandsTest, TheLengthRuleOfXAndTheRewriteTurn) {
  const std::string job = add_job();
  // Exactly at the limit for one X post, so one more character makes it too long.
  const std::string part(280, 'p');
  struct Case {
    SocialPlatform platform;
    std::vector<std::string> replies;
    std::string result;
    std::optional<std::size_t> rewrite_for;  // the count the rewrite turn names
  };
  // Only single parts are measured: the whole thread has over 1200 characters and still passes.
  // The second part is 282 characters with its blanks and passes too, so blanks around a part do
  // not count, yet they stay in the result.
  const std::string thread = part + "\n---\n " + part + " \n---\n" + part + "\n---\n" + part +
                             "\n---\n" + std::string(100, 'q');
  // A post of 280 passes and one of 281 is asked again, but only once: the second reply is used
  // even at 300 characters. The part ending in é has 281 characters and 282 bytes, and the rewrite
  // turn must name 281, so characters are counted. LinkedIn has no such limit at 4000 characters,
  // and only the outer quotation marks and blanks of its reply are removed.
  for (const auto& c : std::to_array<Case>({
           {SocialPlatform::x_post, {std::string(280, 'x')}, std::string(280, 'x'), {}},
           {SocialPlatform::x_post,
            {std::string(281, 'x'), std::string(300, 'y')},
            std::string(300, 'y'),
            281},
           {SocialPlatform::x_thread, {thread}, thread, {}},
           {SocialPlatform::x_thread,
            {"Hook\n---\n" + part + "é", "Short\n---\nthread"},
            "Short\n---\nthread",
            281},
           {SocialPlatform::linkedin,
            {R"(  "Great tip: use "quotes" well"  )"},
            R"(Great tip: use "quotes" well)",
            {}},
           {SocialPlatform::linkedin, {std::string(4000, 'l')}, std::string(4000, 'l'), {}},
       })) {
    SCOPED_TRACE(c.result.substr(0, 20));
    std::vector<ScriptStep> steps;
    for (const auto& r : c.replies) steps.push_back(ScriptStep::reply(r));
    server_.script("", steps);
    // Requests of earlier cases are still on record, so only the difference belongs to this case.
    const std::size_t before = sent().size();
    ASSERT_EQ(post(job, c.platform).value(), c.result);
    const auto requests = sent();
    ASSERT_EQ(requests.size() - before, c.rewrite_for ? 2u : 1u);
    if (!c.rewrite_for) continue;
    const auto& second = requests.back().messages;
    // The rewrite repeats the first user message, then gives the model its own long reply and the
    // complaint about it.
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1].role, "assistant");
    EXPECT_EQ(second[1].text, c.replies[0]);
    EXPECT_EQ(second[2].text,
              "That is too long: one post has " + std::to_string(*c.rewrite_for) +
                  " characters and the limit is 280. Rewrite it shorter, keeping the same "
                  "meaning, and answer with the post text only.");
  }
}

TEST_F(ModelCommandsTest, SocialPostFailures) {
  const std::string job = add_job();
  server_.script("", {ScriptStep::failure(401, "bad key", "authentication_error")});
  EXPECT_EQ(
      post(job, SocialPlatform::x_post).error(),
      AppError::invalid_state("The AI provider rejected the API key. Check it under AI Models."));
  // A rejected key is not tried again.
  EXPECT_EQ(sent().size(), 1u);

  // A job without a stored article. This and the unknown job id fail before anything is sent, so
  // the count below is still 1.
  const std::string bare = t_->state->queue->enqueue_job({"https://host/v", {}})->id;
  EXPECT_EQ(post(bare, SocialPlatform::x_post).error(),
            AppError::not_found("This video has no article yet."));
  EXPECT_EQ(post("nope", SocialPlatform::x_post).error(), AppError::not_found("job nope"));
  EXPECT_EQ(sent().size(), 1u);
}

// Adds the keyword call with German and cloud mode as defaults, so that a test names only what it
// varies.
class KeywordTest : public ModelCommandsTest {
 protected:
  std::expected<std::string, AppError> translate(std::string_view keyword,
                                                 std::string_view language = "de",
                                                 records::AiMode mode = records::AiMode::cloud) {
    return translate_keyword(*t_->state, keyword, language, mode);
  }
};

TEST_F(KeywordTest, TheRequestAndTheLanguage) {
  // A blank keyword gives an empty result before the language is looked at; otherwise "xx" would
  // be an error, as it is further down.
  EXPECT_EQ(translate("   ", "xx").value(), "");
  EXPECT_TRUE(server_.requests().empty());

  server_.script("keyword", {ScriptStep::reply(R"({"keyword":"beste Laptops"})")});
  // The keyword is trimmed and its inner blanks are reduced to one each before it enters the
  // prompt.
  EXPECT_EQ(translate("  best   budget  laptop ").value(), "beste Laptops");
  const auto request = sent("keyword").at(0);
  EXPECT_EQ(request.system, std::nullopt);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_NE(request.prompt().find("best budget laptop"), std::string::npos);
  EXPECT_NE(request.prompt().find("German"), std::string::npos);
  EXPECT_DOUBLE_EQ(request.temperature.value(), 0.0);
  EXPECT_EQ(request.max_tokens, 60u);

  struct Case {
    std::string_view language, name;
  };
  // A language may come as a code or an English name, in either case, with a region or blanks
  // around it. Both nb and nn are sent as Norwegian.
  for (const auto& c : std::to_array<Case>({{"pt-BR", "Portuguese"},
                                            {"PT", "Portuguese"},
                                            {" pt ", "Portuguese"},
                                            {"Portuguese", "Portuguese"},
                                            {"nb", "Norwegian"},
                                            {"nn", "Norwegian"},
                                            {"Norwegian", "Norwegian"}})) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(translate("laptop", c.language));
    EXPECT_NE(sent("keyword").back().prompt().find(c.name), std::string::npos);
  }
  // An unknown language is refused without a request, so this count must not grow.
  const std::size_t count = sent("keyword").size();
  for (std::string_view language : {"xx", ""}) {
    EXPECT_EQ(translate("laptop", language).error(), AppError::invalid_input("unknown language"));
  }
  EXPECT_EQ(sent("keyword").size(), count);
}

TEST_F(KeywordTest, WhatTheReplyGives) {
  // Exactly on both bounds: seven letters with their blanks make 14 characters, and 86 more give
  // 100 characters in 8 words.
  const std::string eight_100 = "a b c d e f g " + std::string(86, 'h');
  struct Case {
    std::string reply;
    std::string want;
  };
  // Surrounding blanks and quotation marks are removed. When the reply is JSON but holds no usable
  // keyword, because it is blank, a number, absent or not in an object, the given keyword comes
  // back with its blanks tidied.
  for (const auto& c : std::to_array<Case>({
           {R"({"keyword":" \"beste Laptops\" "})", "beste Laptops"},
           {R"({"keyword":"   "})", "best laptop"},
           {R"({"keyword":5})", "best laptop"},
           {R"({})", "best laptop"},
           {R"([])", "best laptop"},
           {json{{"keyword", eight_100}}.dump(), eight_100},
       })) {
    SCOPED_TRACE(c.reply);
    server_.script("keyword", {ScriptStep::reply(c.reply)});
    EXPECT_EQ(translate(" best  laptop").value(), c.want);
  }
  // A reply that is not JSON is an error and does not fall back to the given keyword.
  server_.script("keyword", {ScriptStep::reply("beste Laptops")});
  EXPECT_EQ(translate("best laptop").error(),
            AppError::invalid_state("The translation was not readable."));
}

// A search phrase is bounded by 100 characters and, where words measure
// it, by 8 words. Japanese, Chinese and Thai write no spaces between words
// and Vietnamese one between syllables: their ordinary phrases pass. A
// phrase over its bound is refused aloud, never swapped for the English
// keyword unseen.
TEST_F(KeywordTest, SearchPhrasesAreBoundedAsTheirLanguageWritesThem) {
  struct Case {
    std::string_view language;
    std::string keyword;
    bool used;
  };
  // The Vietnamese phrase has 12 blank-separated parts and passes, while the German one has 9
  // words and is refused. The row of 101 letters is a single word, so the character bound alone
  // refuses it, for Japanese as for German.
  for (const auto& c : std::to_array<Case>({
           {"ja", "初心者向けのおすすめの安いノートパソコンの選び方", true},
           {"zh", "2024年最好用的适合初学者的便宜笔记本电脑推荐", true},
           {"th", "โปรแกรมตัดต่อวิดีโอฟรีที่ดีที่สุดสำหรับมือใหม่", true},
           {"vi", "phần mềm chỉnh sửa video miễn phí tốt nhất cho người mới", true},
           {"ja", std::string(101, 'k'), false},
           {"de", "die besten günstigen Laptops für Studenten im Jahr 2024", false},
           {"de", std::string(101, 'k'), false},
       })) {
    SCOPED_TRACE(c.keyword);
    server_.script("keyword", {ScriptStep::reply(json{{"keyword", c.keyword}}.dump())});
    auto answer = translate("best cheap laptop for beginners", c.language);
    if (c.used) {
      EXPECT_EQ(answer.value(), c.keyword);
    } else {
      EXPECT_EQ(answer.error(), AppError::invalid_state(std::string(kKeywordTooLong)));
    }
  }
}

TEST_F(KeywordTest, CloudModeWithoutAProvider) {
  // Replaces the provider that SetUp saved with empty settings, so cloud mode has nowhere to send
  // the request.
  ASSERT_TRUE(db::write_setting(pool(), "ai", ai::serialize_ai_settings({})));
  EXPECT_EQ(
      translate("best laptop").error(),
      AppError::invalid_state(
          "No cloud AI provider is set up. Add one under AI Models, or switch to Local mode."));
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace social_test
}  // namespace quillory::commands
