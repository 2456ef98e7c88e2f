// The first half of the fast write stage: sizing and the reply check as
// pure functions, the rest with facts stored in "facts.json" and the reply
// from a scripted completer or from the scripted server behind the router.
#include "pipeline/fast/fast_write.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fast_fixture.hpp"
#include "media/frames_file.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using peers::ScriptStep;
using plan_test::finding;
using records::ArticleFormat;
using writing::Verdict;

// ---- sizing ----

TEST(FastSizing, WorkedRowsCapsAndShortVideos) {
  // One row is the input of fast_sizing and the exact FastSizing it must give. The braces at the
  // end of a row follow the field order of FastSizing: words named in the system text, words asked
  // for in the prompt, fewest and most sections, words per section, and the token limit of the
  // request. The prompt test further down shows where each number goes.
  struct Case {
    std::string label;
    // Wider than the word counts in the result, because the last row passes 2 to the power of 40;
    // a narrowing before the cap would turn that into 0 and give the smallest article instead of
    // the largest.
    uint64_t facts_words;
    // Without a target the first number is set by the format: 2500 for long form, 600 for a
    // summary, 900 for bullets. A given target replaces it, held between 300 and 6000, so 100
    // becomes 300 and 20000 becomes 6000.
    std::optional<uint32_t> target;
    ArticleFormat format;
    // Signed, so that a negative length can be passed. It must behave as a very short video and
    // not as a huge one.
    int64_t duration_ms;
    FastSizing sizing;
  };
  constexpr int64_t kMinute = 60'000;
  const auto lf = ArticleFormat::long_form;
  // The second number follows the facts: 700 words give 1540, which is 2.2 times as many, while
  // 150 words would give 330 and are lifted to 500. It never exceeds the first number, so 300
  // words of facts for a summary give 600 and not 660. The fifth is the second divided by the most
  // sections, rounded down: 1540 / 5 = 308. The last is 3000 plus three times the second, at most
  // 14000: 3 * 1540 + 3000 = 7620, but 4400 words would need 16200 and get 14000.
  for (const Case& c : std::vector<Case>{
           {"150 words, 10 min", 150, {}, lf, 10 * kMinute, {2500, 500, 2, 3, 166, 4500}},
           {"700 words, 12 min", 700, {}, lf, 12 * kMinute, {2500, 1540, 3, 5, 308, 7620}},
           {"300 words, summary, 30 s",
            300,
            {},
            ArticleFormat::summary,
            30'000,
            {600, 600, 2, 3, 200, 4800}},
           {"400 words, target 200, 3 min",
            400,
            200,
            ArticleFormat::bullets,
            3 * kMinute,
            {300, 300, 2, 3, 100, 3900}},
           {"2000 words, target 6000, 45 min",
            2000,
            6000,
            lf,
            45 * kMinute,
            {6000, 4400, 13, 14, 314, 14000}},
           {"target 100", 5000, 100, lf, 45 * kMinute, {300, 300, 2, 3, 100, 3900}},
           {"target 20000", 100'000, 20000, lf, 600 * kMinute, {6000, 6000, 13, 14, 428, 14000}},
           {"summary never above 600",
            100'000,
            {},
            ArticleFormat::summary,
            600 * kMinute,
            {600, 600, 2, 3, 200, 4800}},
           {"bullets never above 900",
            100'000,
            {},
            ArticleFormat::bullets,
            600 * kMinute,
            {900, 900, 2, 3, 300, 5700}},
           {"long form never above 2500",
            100'000,
            {},
            lf,
            600 * kMinute,
            {2500, 2500, 6, 8, 312, 10500}},
           {"under a minute: two to three sections",
            100'000,
            6000,
            lf,
            20'000,
            {6000, 6000, 2, 3, 2000, 14000}},
           {"negative duration counts as a minute",
            100'000,
            6000,
            lf,
            -5,
            {6000, 6000, 2, 3, 2000, 14000}},
           {"facts words past the u32 range",
            uint64_t{1} << 40,
            {},
            lf,
            10 * kMinute,
            {2500, 2500, 6, 8, 312, 10500}},
       }) {
    SCOPED_TRACE(c.label);
    records::JobOptions options;
    options.target_words = c.target;
    options.format = c.format;
    // The whole struct is compared, so a change to one rule shows up in each row it touches, also
    // where the label speaks of another rule.
    EXPECT_EQ(fast_sizing(c.facts_words, options, c.duration_ms), c.sizing);
  }
}

// Times are cut down to the full second, so 3'599'999 ms is 59:59 and 999 ms is 00:00. Minutes run
// on past 59 instead of turning into hours, and a time before the start is shown as 00:00.
TEST(FactPromptItems, TimesAreZeroPaddedMinutesAndSeconds) {
  struct Case {
    int64_t ms;
    std::string_view time;
  };
  for (const Case& c : std::to_array<Case>({{65'000, "01:05"},
                                            {6'000'000, "100:00"},
                                            {999, "00:00"},
                                            {-61'000, "00:00"},
                                            {3'599'999, "59:59"}})) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(fact_clock_time(c.ms), c.time);
  }
  // The third argument of finding must show up in neither result below: the model is given the
  // statement, not the text behind it.
  const std::vector<Verdict> facts = {finding("price", "It costs 5.", "costs five", 65'000),
                                      finding("fact", "It syncs.", "syncs", 0)};
  // The ids count from 1 in the order of the list, not from 0, so a fact's id is its index plus
  // one.
  EXPECT_EQ(fact_prompt_items(facts),
            json::parse(R"([{"id":1,"kind":"price","statement":"It costs 5.","time":"01:05"},
                            {"id":2,"kind":"fact","statement":"It syncs.","time":"00:00"}])"));
  // One statement per line with no newline after the last one. The expected text would differ by a
  // byte if the separator were written after each statement.
  EXPECT_EQ(facts_text(facts), "It costs 5.\nIt syncs.");
}

// ---- the reply check ----

writing::FastSection section(std::vector<writing::Block> blocks, std::string heading = "Part") {
  return {std::move(heading), {1}, std::move(blocks)};
}
writing::Paragraph para(std::string text) { return {std::move(text)}; }

TEST(FastArticleProblems, SectionsAndNumbersOfTheCheckedTexts) {
  const text::Language en = text::Language::english();
  // The known numbers come from two places, as in the stage itself: the transcript gives 2 here,
  // and the facts text added next gives 5 and 1.5.
  text::TextIndex known = text::numbers_said_in_transcript(
      std::vector<media::Segment>{{0, 1, "it has 2 modes", {}}}, en);
  // The word "five" is enough to make the digit 5 known, which the good article relies on when it
  // writes "5".
  known.numbers.add_text("The facts: five parts in 1.5 hours.", en);
  const std::string kTwo = "write at least two sections, each with text";

  // The article that passes, and the base for the copies below, each of which changes one thing.
  // It writes "2.0" where the transcript says "2", so numbers are compared by value and not by
  // spelling.
  writing::FastArticle good;
  good.summary = "Five: 5.";
  good.sections = {section({para("It costs 5 and 1.5.")}), section({para("It has 2.0 modes.")})};
  EXPECT_EQ(fast_article_problems(good, known, en), std::vector<std::string>{});

  writing::FastArticle one = good;
  one.sections.pop_back();
  EXPECT_EQ(fast_article_problems(one, known, en), std::vector<std::string>{kTwo});

  writing::FastArticle empty_blocks = good;
  // Two sections with text are still there, yet the message comes: one section without blocks is
  // enough to fail the check, so counting the sections alone would not do.
  empty_blocks.sections.push_back(section({}));
  EXPECT_EQ(fast_article_problems(empty_blocks, known, en), std::vector<std::string>{kTwo});

  // Title, headings, meta fields, keywords, FAQ and lists are never read.
  writing::FastArticle elsewhere = good;
  // The numbers 77 to 84 are all unknown, one for each place, so reading any of these places would
  // bring up its own number in the message.
  elsewhere.title = "77 tips";
  elsewhere.meta_title = "78";
  elsewhere.keywords = {"79"};
  elsewhere.sections[0].heading = "80 things";
  elsewhere.sections[0].blocks.push_back(writing::Heading{3, "81"});
  elsewhere.faq = {{"Is 82 right?", "Yes, 83."}};
  elsewhere.lists.pros = {"84"};
  EXPECT_EQ(fast_article_problems(elsewhere, known, en), std::vector<std::string>{});

  // Numbers are reported in reading order, intro first and then section by section, each of them
  // once: 1.25 from the intro, 99 from the first section, 3 from the list in the second. The later
  // 99s add nothing, and 1.50 is the known 1.5.
  writing::FastArticle unknown = good;
  unknown.intro = "Now 1.50 of it, not 1.25.";
  unknown.sections[0].blocks.push_back(para("Then 99."));
  // A list block inside a section is part of the text and is read, unlike the lists field of the
  // article, which is skipped above.
  unknown.sections[1].blocks.push_back(writing::List{{"a 3", "b 99"}});
  unknown.sections[1].blocks.push_back(para("And 99 again."));
  EXPECT_EQ(
      fast_article_problems(unknown, known, en),
      std::vector<std::string>{
          "these numbers are not in the facts: 1.25, 99, 3. Use only numbers from the facts"});

  // Both problems are reported in one go, the sections first. There is a single repair turn, so a
  // problem held back here would never reach the model.
  writing::FastArticle both = one;
  both.conclusion = "In 12 days.";
  EXPECT_EQ(fast_article_problems(both, known, en),
            (std::vector<std::string>{
                kTwo, "these numbers are not in the facts: 12. Use only numbers from the facts"}));
}

// ---- the stage's first half ----

using fast_test::paragraph_reply;
using FastDraftTest = fast_test::FastStageTest;

// The source and frames files may be missing or broken without ending the stage. The title is then
// empty, the duration falls back to 95'000 ms and there are no frames.
TEST_F(FastDraftTest, InputsWithoutTheOptionalFiles) {
  write_facts(3);
  std::expected<FastDraft, StageError> draft;
  for (const bool malformed : {false, true}) {
    SCOPED_TRACE(malformed);
    // A frames file that cannot be parsed counts as no frames, so the second pass must give the
    // same draft as the first.
    if (malformed) quillory::testing::write_file(job_dir() / "frames.json", "not json");
    draft = draft_routed();
    ASSERT_TRUE(draft) << draft.error().text();
    EXPECT_EQ(draft->video_title, "");
    EXPECT_EQ(draft->duration_ms, 95'000);
    EXPECT_TRUE(draft->frames.empty());
    // With no frames, the known numbers are those of the transcript and the facts alone. The loop
    // below adds a frame and sees one more.
    EXPECT_EQ(draft->known.numbers.sorted_values(), (std::vector<std::string>{"2", "5"}));
    EXPECT_EQ(draft->facts.size(), 3u);
  }
  const auto requests = server_.requests("fast_article");
  // One request for each of the two passes: the server's standard reply is accepted at once, with
  // no repair turn.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].prompt().find(R"(from the facts of the video "". )"), std::string::npos);

  // A duration of 0 or below is treated as unknown and gives way to the same 95'000 ms as a
  // missing source; 720'000 is taken as it stands.
  for (int64_t duration : {int64_t{0}, int64_t{-4}, int64_t{720'000}}) {
    SCOPED_TRACE(duration);
    write_source("Note App", duration);
    media::FrameRecord frame;
    frame.id = "f00001000";
    frame.timestamp_ms = 1000;
    frame.path = "frames/f00001000.jpg";
    // Text seen on screen is a source of numbers too: without this frame an article that mentions
    // 42 would be sent back for repair.
    frame.visible_text = "Only 42 left";
    ASSERT_TRUE(media::save_frames(job_dir(), {frame}));
    draft = draft_routed();
    ASSERT_TRUE(draft) << draft.error().text();
    EXPECT_EQ(draft->video_title, "Note App");
    EXPECT_EQ(draft->duration_ms, duration > 0 ? duration : 95'000);
    // The values are sorted as text, which is why 42 stands between 2 and 5.
    EXPECT_EQ(draft->known.numbers.sorted_values(), (std::vector<std::string>{"2", "42", "5"}));
  }
}

// The transcript is required, unlike the files above. Trying again cannot bring it back, so the
// error is permanent and not retryable.
TEST_F(FastDraftTest, AnUnreadableTranscriptEndsTheStagePermanently) {
  write_facts(3);
  std::filesystem::remove(job_dir() / "transcript.json");
  auto missing = draft_routed();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), StageError::permanent(fmt::format(
                                 "no file \"{}\"", (job_dir() / "transcript.json").string())));

  // A complete JSON object with one stray character behind it. The reader must refuse the file
  // instead of taking the valid part.
  quillory::testing::write_file(job_dir() / "transcript.json",
                                R"({"source":"whisper","language":"en","segments":[]}x)");
  auto trailing = draft_routed();
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().kind(), StageError::Kind::permanent);
  EXPECT_TRUE(trailing.error().text().starts_with("trailing characters at line 1"))
      << trailing.error().text();
  // The transcript is read before the model is asked for anything, so a broken job costs no
  // request.
  EXPECT_TRUE(server_.requests().empty());
  // The whole stage body ends the same way.
  EXPECT_EQ(run(run_fast_write, records::Stage::write), std::unexpected(trailing.error()));
}

// Three facts are the least that the stage accepts: the tests with write_facts(3) go on to the
// article, two end here.
TEST_F(FastDraftTest, TwoFactsEndPermanentlyAndTheShortListGoes) {
  write_facts(2);
  auto draft = draft_routed();
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error(),
            StageError::permanent(
                "Too few facts could be taken from this video to write an article from it."));
  // If the short list stayed, a retry would load it and fail the same way each time.
  EXPECT_FALSE(has_file("facts.json"));
  EXPECT_TRUE(server_.requests("fast_article").empty());
  // The progress stops at the first step, because the count is checked before the writing step is
  // announced.
  expect_progress({{0.05, "taking the facts out of the video"}});

  // The next run takes the facts out again.
  EXPECT_TRUE(server_.requests("facts").empty());
  (void)draft_routed();
  // With the file gone the second call has to ask the model for facts. What that call returns is
  // not checked, only that the question was sent.
  EXPECT_FALSE(server_.requests("facts").empty());
}

// A video full of speech gave the model enough to work with: the sentence
// says the model fell short and where a larger one is chosen.
TEST_F(FastDraftTest, TooFewFactsFromMuchSpeechPointToALargerModel) {
  // The number of transcript words picks between two kinds of message, and the route of the
  // outline task picks the advice at the end of the second kind.
  struct Case {
    const char* name;
    std::size_t words;
    const char* outline_route;
    std::string message;
  };
  const std::string advice =
      "The AI model gave too few facts from this video's speech to write an article from it. A "
      "larger model may do better: ";
  // The first two rows sit on either side of the limit: 599 words still blame the video, 600 blame
  // the model.
  const Case cases[] = {
      {"little speech", 599, "scripted",
       "Too few facts could be taken from this video to write an article from it."},
      {"a cloud model", 600, "scripted",
       advice + "try a larger model or another provider under AI Models."},
      {"a local model", 600, "local", advice + "choose one under AI Models."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is set on the outline task, although the stage failed while taking facts; this is
    // the entry that decides whether the advice mentions another provider.
    job_.routing["outline"] = c.outline_route;
    write_transcript({{0, 60'000, plan_test::own_words(0, c.words), {}}});
    // Needed in each round, since the stage deletes a list that is too short. Without it the next
    // case would ask the model for facts instead of failing on the count.
    write_facts(1);
    auto draft = draft_routed();
    ASSERT_FALSE(draft);
    EXPECT_EQ(draft.error(), StageError::permanent(c.message));
  }
}

// Follows the first sizing row from the stored facts into the request: three facts of 50 words are
// 150 words, and the video lasts 10 minutes.
TEST_F(FastDraftTest, ThePromptAndTheSystemTextOfTheFirstWorkedRow) {
  write_source("Note App", 600'000);
  std::vector<Verdict> facts;
  for (int i = 0; i < 3; ++i)
    facts.push_back(finding("fact", plan_test::own_words(i * 50, 50), "e", i == 1 ? 65'000 : 0));
  // Lies far behind the end of the 600'000 ms video. The prompt still shows it as 100:00, so fact
  // times are not cut to the duration.
  facts[2].timestamp_ms = 6'000'000;
  write_facts(facts);
  job_.options.content_type = records::ContentType::how_to;
  auto draft = draft_routed();
  ASSERT_TRUE(draft) << draft.error().text();
  EXPECT_EQ(draft->sizing, (FastSizing{2500, 500, 2, 3, 166, 4500}));
  EXPECT_EQ(draft->facts_text,
            facts[0].statement + "\n" + facts[1].statement + "\n" + facts[2].statement);

  const auto requests = server_.requests("fast_article");
  ASSERT_EQ(requests.size(), 1u);
  const std::string prompt = requests[0].prompt();
  // Comes from the how_to content type set above, which adds its own instructions to the prompt.
  EXPECT_NE(prompt.find("For a how-to guide:"), std::string::npos);
  EXPECT_NE(prompt.find(R"("focusKeyword": a 2 to 5 word search phrase.)"), std::string::npos);
  EXPECT_NE(prompt.find("[2] 01:05 (fact) " + facts[1].statement), std::string::npos);
  EXPECT_NE(prompt.find("[3] 100:00 (fact) "), std::string::npos);
  // The prompt carries the numbers fitted to the facts, 500 words in 2 to 3 sections, while the
  // system text checked below names the 2500 of the format.
  EXPECT_NE(prompt.find("2 to 3 sections"), std::string::npos);
  EXPECT_NE(prompt.find("Write about 500 words in total"), std::string::npos);
  EXPECT_EQ(requests[0].max_tokens, 4500u);
  // Compared with a tolerance, because a 0.3 stored as a float is not exactly the double 0.3. An
  // absent temperature reads as 0 and fails.
  EXPECT_NEAR(requests[0].temperature.value_or(0), 0.3, 1e-6);
  ASSERT_TRUE(requests[0].system);
  EXPECT_NE(requests[0].system->find("about 2500 words in total"), std::string::npos);
  EXPECT_NE(requests[0].system->find("Each section has about 166 words"), std::string::npos);
  expect_progress({{0.05, "taking the facts out of the video"}, {0.35, "writing the article"}});
}

TEST_F(FastDraftTest, AGivenKeywordGoesAsItIs) {
  write_facts(3);
  job_.options.focus_keyword = " note app ";
  ASSERT_TRUE(draft_routed());
  // The spaces around the keyword must survive, since the prompt asks for the phrase to be used
  // exactly and the user's spelling is what counts.
  EXPECT_NE(server_.requests("fast_article")
                .at(0)
                .prompt()
                .find(R"("focusKeyword": " note app ", used exactly.)"),
            std::string::npos);
}

TEST_F(FastDraftTest, TheRepairTurnAndASecondReplyAcceptedAsItIs) {
  write_facts(3);
  script(paragraph_reply({"Only one."}));
  // Still wrong twice over, with a single section and the unknown number 99, yet the draft keeps
  // it. The check only earns the model one second try; a reply that can be read is then taken.
  script(paragraph_reply({"Still only 99."}));
  auto draft = draft_scripted();
  ASSERT_TRUE(draft) << draft.error().text();
  ASSERT_EQ(draft->reply.sections.size(), 1u);
  EXPECT_EQ(draft->reply.sections[0].blocks, (std::vector<writing::Block>{para("Still only 99.")}));
  ASSERT_EQ(completer_.requests.size(), 2u);
  const auto& repair = completer_.requests[1].second.messages;
  // The model sees its own first answer before the complaint, so the repair is a continued
  // conversation and not a fresh request.
  ASSERT_EQ(repair.size(), 3u);  // prompt, first reply, repair
  EXPECT_NE(message_text(repair.back()).find("write at least two sections, each with text"),
            std::string::npos);
}

TEST_F(FastDraftTest, UnknownNumbersGoBackListedAsWritten) {
  write_facts(3);
  // The two 99s are reported once. The 2.0 and the 5 are fine, because the fixture's transcript
  // and facts make 2 and 5 known.
  script(paragraph_reply({"It costs 99.", "It has 99 and 2.0 modes for 5."}));
  script(paragraph_reply({"One.", "Two."}));
  auto draft = draft_scripted();
  ASSERT_TRUE(draft) << draft.error().text();
  ASSERT_EQ(completer_.requests.size(), 2u);
  EXPECT_NE(message_text(completer_.requests[1].second.messages.back())
                .find("these numbers are not in the facts: 99. Use only numbers from the facts"),
            std::string::npos);
}

// The user reads the true cause and what to do, never the model's repair
// text; what the same model would repeat is not retried.
TEST_F(FastDraftTest, NoUsableReplyNamesItsCause) {
  // The error holds the kind as well as the text, so the comparison also fixes which causes may be
  // retried: cut off and refused may not, empty and not JSON may.
  struct Case {
    std::string_view name;
    ai::ChatReply reply;
    StageError error;
  };
  // Broken JSON as well, but the finish reason "length" comes first, so the user reads about the
  // output limit and not about bad JSON.
  const std::string cut = R"({"focusKeyword":"a)";
  const auto cases = std::to_array<Case>({
      {"cut off", reply_text(cut, "length"),
       StageError::permanent(
           "The article could not be written: the AI model's answers were cut off at its output "
           "limit. Choose a model with a larger output limit under AI Models, or a shorter "
           "article length.")},
      {"refused", reply_text("I cannot write this.", "content_filter"),
       StageError::permanent("The article could not be written: the AI model refused to answer. "
                             "Try another model or provider under AI Models.")},
      {"empty", reply_text("  "),
       StageError::retryable("The article could not be written: the AI model's answers were "
                             "empty. Try again; if it happens again, choose another model under "
                             "AI Models.")},
      {"not JSON", reply_text(R"(Sure! {"focusKeyword":)"),
       StageError::retryable("The article could not be written: the AI model's answers were not "
                             "JSON. Try again, or choose a larger model or another provider "
                             "under AI Models.")},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the requests and replies of the previous case; the count of two at the end holds for
    // one case only.
    completer_ = {};
    write_facts(3);
    // The same reply is queued twice because even a refusal or an empty answer gets the second
    // turn before the stage gives up.
    completer_.replies.push_back(c.reply);
    completer_.replies.push_back(c.reply);
    auto draft = draft_scripted();
    ASSERT_FALSE(draft);
    EXPECT_EQ(draft.error(), c.error);
    EXPECT_EQ(completer_.requests.size(), 2u);
  }
}

// The search for unwanted words reaches further than the number check: the meta title and a FAQ
// question are read here, while numbers in the same places are ignored.
TEST_F(FastDraftTest, WordsToAvoidGetTheRepairTurn) {
  job_.options.brand_voice_avoid = {"game-changer", "seamless"};
  write_facts(3);
  nlohmann::json first = nlohmann::json::parse(paragraph_reply({"One.", "Two."}));
  first["metaTitle"] = "A game-changer for notes";
  first["faq"] = {{{"question", "Is it seamless?"}, {"answer", "Yes."}}};
  script(first.dump());
  script(paragraph_reply({"One.", "Two."}));
  auto draft = draft_scripted();
  ASSERT_TRUE(draft) << draft.error().text();
  ASSERT_EQ(completer_.requests.size(), 2u);
  EXPECT_NE(message_text(completer_.requests[1].second.messages.back())
                .find("these words are on the brand's never-use list, so rewrite without them: "
                      "game-changer, seamless"),
            std::string::npos);
}

TEST_F(FastDraftTest, ARejectedKeyEndsAfterOneRequest) {
  write_facts(3);
  // A rejected key is a failure of the call and not a bad answer, so there is no second turn:
  // another request with the same key would be refused too.
  server_.script("fast_article",
                 {ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error")});
  auto draft = draft_routed();
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error(), StageError::permanent(std::string(plan_test::kRejectedKey)));
  EXPECT_EQ(server_.requests("fast_article").size(), 1u);
}

}  // namespace
}  // namespace quillory::pipeline
