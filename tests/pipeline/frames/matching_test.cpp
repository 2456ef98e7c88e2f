// Frame matching: the pure choice rules against a scripted completer, and the
// stage through the real router against a loopback OpenAI-style server.
#include "pipeline/frames/matching.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/config.hpp"
#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "media/frames_file.hpp"
#include "peers/openai_fake.hpp"
#include "pipeline/scripted_completer.hpp"
#include "support/ai_fakes.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::pipeline {
namespace {

using testing::NoKeys;
using testing::StoredSettings;
using testing::UnusedLocal;

using jobs::StageError;
using media::FrameRecord;
using nlohmann::json;
using Ids = std::vector<std::string>;

// The id and path are derived from the time, so 1500 gives "f00001500" and two frames with equal
// times would share an id. With the defaults a frame has no score and counts as not described, and
// equal sharpness keeps that field from deciding a ranking by accident.
FrameRecord frame(std::int64_t ms, std::optional<double> usefulness = std::nullopt,
                  std::optional<std::string> caption = std::nullopt, double sharpness = 10.0) {
  std::string id = media::frame_id_for(ms);
  return FrameRecord{.id = id,
                     .timestamp_ms = ms,
                     .path = media::frame_path_for(id),
                     .dhash = "0000000000000000",
                     .sharpness = sharpness,
                     .caption = std::move(caption),
                     .frame_type = std::nullopt,
                     .visible_text = std::nullopt,
                     .usefulness = usefulness};
}

writing::OutlineSection section(std::string id, std::int64_t start_ms, std::int64_t end_ms) {
  // The heading must be built before the id is moved into the section below, because the
  // moved-from string can no longer be relied on.
  std::string heading = "Heading of " + id;
  return writing::OutlineSection{.id = std::move(id),
                                 .heading = std::move(heading),
                                 .key_points = {"first point", "second point"},
                                 .start_ms = start_ms,
                                 .end_ms = end_ms,
                                 .frame_ids = {"stale"}};
}

// The result refers to the records in the given vector and does not copy them, so that vector must
// outlive it and must not be resized meanwhile.
std::vector<FrameRef> refs(const std::vector<FrameRecord>& frames) {
  return {frames.begin(), frames.end()};
}

Ids ids(const std::vector<FrameRef>& frames) {
  Ids out;
  for (const auto& f : frames) out.push_back(f.get().id);
  return out;
}

TEST(FrameMatching, CandidatesLieInsideTheRangeAndAreNotUseless) {
  // Both ends of the range are included, so 1000 and 4000 stay while 999 and 4001 fall out. A
  // usefulness of 0.25 is just enough and 0.2499 is not; the frame at 2000 has no score and is
  // kept.
  std::vector<FrameRecord> frames = {frame(999, 0.9), frame(1000, 0.25), frame(1500, 0.2499),
                                     frame(2000),     frame(3000, 0.0),  frame(4000, 1.0),
                                     frame(4001, 1.0)};
  EXPECT_EQ(ids(section_candidates(frames, section("s1", 1000, 4000))),
            (Ids{"f00001000", "f00002000", "f00004000"}));
  // A frame on the shared boundary belongs to both sections.
  EXPECT_EQ(ids(section_candidates(frames, section("s2", 4000, 9000))),
            (Ids{"f00004000", "f00004001"}));
  EXPECT_TRUE(section_candidates(frames, section("s3", 5000, 6000)).empty());
}

TEST(FrameMatching, PerSectionMaximumFollowsDensityAndFormat) {
  using records::ArticleFormat;
  using records::FrameDensity;
  struct Case {
    ArticleFormat format;
    FrameDensity density;
    std::size_t max;
  };
  // Low, medium and high density allow 1, 2 and 4 frames. The last entry pairs a summary with high
  // density and still expects 1, so the format wins over the density.
  for (const auto& c : std::to_array<Case>({{ArticleFormat::long_form, FrameDensity::low, 1},
                                            {ArticleFormat::long_form, FrameDensity::medium, 2},
                                            {ArticleFormat::bullets, FrameDensity::high, 4},
                                            {ArticleFormat::summary, FrameDensity::high, 1}})) {
    records::JobOptions options;
    options.format = c.format;
    options.density = c.density;
    EXPECT_EQ(max_frames_per_section(options), c.max);
  }
}

TEST(FrameMatching, PromptValuesShowMissingFieldsPlainly) {
  std::vector<FrameRecord> frames = {frame(500), frame(1500, 0.876, "A chart")};
  frames[1].visible_text = "Revenue 2024";
  // Usefulness is given as text with two decimals, so 0.876 becomes "0.88" and a missing score
  // becomes "0.50", the same value the ranking assumes. A missing caption is named as such, while
  // missing visible text is left empty.
  EXPECT_EQ(frame_pick_values(refs(frames)), json::parse(R"json([
              {"id":"f00000500","timestamp_ms":500,"usefulness":"0.50",
               "caption":"(not described)","visible_text":""
},
              {"id":"f00001500","timestamp_ms":1500,"usefulness":"0.88",
               "caption":"A chart","visible_text":"Revenue 2024"}])json"));
}

TEST(FrameMatching, ReplyProblems) {
  struct Case {
    Ids reply;
    std::vector<std::string> problems;
  };
  // The size is checked on the reply as it came, before repeats are removed: four entries with two
  // different ids are still too many. Both problems are then reported, size first. An empty reply
  // is valid.
  for (const auto& c : std::to_array<Case>({
           {{"a", "b"}, {}},
           {{}, {}},
           {{"a", "b", "c"}, {"choose at most 2 frames"}},
           {{"a", "a", "b", "b"}, {"choose at most 2 frames", "do not repeat a frame"}},
           {{"a", "a"}, {"do not repeat a frame"}},
       })) {
    EXPECT_EQ(frame_pick_reply_problems({c.reply}, 2), c.problems);
  }
}

TEST(FrameMatching, ScorePickRanksThenKeepsFramesApart) {
  // 40 s with k = 2: frames closer than 10 s to a better one are skipped.
  std::vector<FrameRecord> frames = {frame(0, 0.6), frame(10'000, 0.7), frame(19'999, 0.9),
                                     frame(29'999, 0.8)};
  // The best frame, at 19999, is taken first. The one at 29999 is exactly 10000 ms away, which is
  // far enough, so it is taken before the one at 10000 is considered.
  EXPECT_EQ(pick_frames_by_score(refs(frames), 2, 40'000), (Ids{"f00019999", "f00029999"}));
  frames[3].timestamp_ms = 29'998;  // 9.999 s from the best one: skipped, no second pass
  frames[3].id = "near";
  // With 29998 and 10000 each 9999 ms from the best frame, both are skipped and the weakest one,
  // at 0, fills the second place. The result is in time order, not in order of score.
  EXPECT_EQ(pick_frames_by_score(refs(frames), 2, 40'000), (Ids{"f00000000", "f00019999"}));

  // Missing usefulness ranks as 0.5; sharpness breaks ties; full ties keep file order.
  std::vector<FrameRecord> ties = {frame(1, 0.5, {}, 1.0), frame(2, {}, {}, 3.0),
                                   frame(3, 0.5, {}, 3.0), frame(4, 0.4, {}, 99.0)};
  // The frame with sharpness 99 is not chosen because usefulness is compared first, 0.4 against
  // 0.5. Sharpness then puts frames 2 and 3 ahead of frame 1.
  EXPECT_EQ(pick_frames_by_score(refs(ties), 2, 0), (Ids{"f00000002", "f00000003"}));
  EXPECT_EQ(pick_frames_by_score(refs(ties), 1, 0), (Ids{"f00000002"}));
  // k = n may still lose frames that sit too close together.
  EXPECT_EQ(pick_frames_by_score(refs(ties), 4, 100), (Ids{"f00000002"}));
  // A negative length asks for no distance between frames, so nothing is skipped and four frames
  // come back.
  EXPECT_EQ(pick_frames_by_score(refs(ties), 4, -100),
            (Ids{"f00000001", "f00000002", "f00000003", "f00000004"}));
}

class ChooseFramesTest : public ::testing::Test {
 protected:
  std::expected<Ids, StageError> choose(const std::vector<FrameRecord>& frames,
                                        std::size_t max = 2) {
    // The frames are passed on without section_candidates(), so each one counts as a candidate
    // whatever its time or usefulness.
    return choose_section_frames(completer_, section_, refs(frames), max);
  }
  // Replies are used in the order they were queued, so a test for the repair step queues the bad
  // reply first and its correction second.
  void script(std::string text) { completer_.replies.push_back(reply_text(std::move(text))); }

  ScriptedCompleter completer_;
  writing::OutlineSection section_ = section("s1", 0, 40'000);
  // Three candidates, two described: the model is asked for two.
  std::vector<FrameRecord> frames_ = {frame(5'000, 0.9, "Slide"), frame(20'000, 0.3),
                                      frame(30'000, 0.8, "Demo")};
};

TEST_F(ChooseFramesTest, WhenTheModelIsAsked) {
  struct Case {
    std::vector<FrameRecord> frames;
    std::size_t max;
    bool asks;
  };
  // Three candidates exceed the maximum of two, but only one has a caption. That is too little for
  // the model to compare, so the choice is made by score.
  std::vector<FrameRecord> one_described = {frame(5'000, 0.9, "Slide"), frame(20'000, 0.3),
                                            frame(30'000, 0.8)};
  // An empty caption counts as described; a non-candidate's caption does not count.
  std::vector<FrameRecord> four_two_described = {frame(1'000, 0.9, ""), frame(2'000),
                                                 frame(3'000, 0.1, "y"), frame(20'000, 0.3, "x"),
                                                 frame(30'000)};
  // Both frames have captions, but two candidates already fit a maximum of two, so there is
  // nothing to ask about.
  std::vector<FrameRecord> two_all_described = {frame(5'000, 0.9, "a"), frame(25'000, 0.3, "b")};
  for (const auto& c : std::to_array<Case>({{{}, 2, false},
                                            {two_all_described, 2, false},
                                            {frames_, 2, true},
                                            {one_described, 2, false},
                                            {four_two_described, 2, true}})) {
    // The reset clears recorded requests and also the scripted reply that stays unused when the
    // model is not asked; otherwise it would be left over for the next case.
    completer_ = {};
    script(R"({"frameIds":[]})");
    auto candidates = section_candidates(c.frames, section_);
    auto chosen = choose_section_frames(completer_, section_, candidates, c.max);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(completer_.requests.size(), c.asks ? 1u : 0u);
    if (c.frames.empty()) {
      EXPECT_TRUE(chosen->empty());
    }
  }
}

TEST_F(ChooseFramesTest, AValidPickIsStoredInTimeOrder) {
  // The model names the later frame first, so the expected order can only come from sorting by
  // time.
  script(R"({"frameIds":["f00030000","f00005000"]})");
  EXPECT_EQ(choose(frames_), (Ids{"f00005000", "f00030000"}));

  ASSERT_EQ(completer_.requests.size(), 1u);
  const auto& [route, request] = completer_.requests[0];
  // The request uses the outline step's route, which is why the stage fixture further down sets a
  // provider for "outline" only.
  EXPECT_EQ(route, ai::RouteStep::outline);
  EXPECT_EQ(request.max_tokens, 300u);
  EXPECT_EQ(request.temperature, 0.0f);
  EXPECT_TRUE(request.light);
  EXPECT_FALSE(request.system.has_value());
  ASSERT_TRUE(request.schema.has_value());
  EXPECT_EQ(request.schema->name, "frame_pick");
  // The schema lists exactly the candidate ids, so a provider that enforces it cannot return an
  // unknown frame. A reply with such an id is still handled, as the repair test shows.
  EXPECT_EQ((*request.schema->schema)["properties"]["frameIds"]["items"]["enum"],
            json({"f00005000", "f00020000", "f00030000"}));
  std::string prompt = message_text(request.messages.at(0));
  EXPECT_NE(prompt.find("Heading of s1"), std::string::npos);
  EXPECT_NE(prompt.find("- second point"), std::string::npos);
  EXPECT_NE(prompt.find("f00020000 (at 20000 ms, usefulness 0.30): (not described)"),
            std::string::npos);
  EXPECT_NE(prompt.find("at most 2 frames"), std::string::npos);
}

TEST_F(ChooseFramesTest, AnEmptyPickGivesNoFrames) {
  // Choosing nothing is a valid answer. It must not be taken for a failed reply, which would lead
  // to a second request or to the score pick.
  script(R"({"frameIds":[]})");
  EXPECT_EQ(choose(frames_), Ids{});
}

TEST_F(ChooseFramesTest, AnInvalidPickIsRepairedOnceThenScored) {
  // The score pick of these candidates: the two most useful, 10 s apart or more.
  const Ids scored = {"f00005000", "f00030000"};
  struct Case {
    std::vector<std::string> replies;
    Ids chosen;
  };
  // The first case is corrected on the second attempt, and that correction is used. The other two
  // fail twice in different ways, by size then repeat and by unknown id then unreadable text, and
  // both end in the score pick.
  for (const auto& c : std::to_array<Case>({
           {{R"({"frameIds":["f00020000","f00020000"]})", R"({"frameIds":["f00020000"]})"},
            {"f00020000"}},
           {{R"({"frameIds":["f00020000","f00005000","f00030000"]})",
             R"({"frameIds":["f00020000","f00020000"]})"},
            scored},
           {{R"({"frameIds":["nope"]})", "not json"}, scored},
       })) {
    completer_ = {};
    for (const auto& r : c.replies) script(r);
    EXPECT_EQ(choose(frames_), c.chosen);
    // Exactly two requests in each case: one attempt and one repair, with no third try.
    EXPECT_EQ(completer_.requests.size(), 2u);
  }
}

TEST_F(ChooseFramesTest, AProviderFailureEndsTheChoice) {
  // An error from the provider is not a bad pick: it is neither repaired nor replaced by the score
  // pick, but ends the choice with a message meant for the user.
  completer_.replies.push_back(std::unexpected(ai::AiError::auth("bad key")));
  auto chosen = choose(frames_);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), StageError::permanent(
                                "The AI provider rejected the API key. Check it under AI Models."));
}

// ---- the stage, through the router ----

class MatchingStageTest : public ::testing::Test {
 protected:
  MatchingStageTest() {
    // The router was already built with settings_ when this body runs. Both hold the same object,
    // so text set here reaches the router without building it again.
    settings_->text = ai::serialize_ai_settings({{{.id = "srv",
                                                   .kind = ai::ProviderKind::open_ai_compatible,
                                                   .name = "Test server",
                                                   .base_url = server_.base_url(),
                                                   .model = "m",
                                                   .vision = false,
                                                   .requires_key = false}},
                                                 std::nullopt});
    // The depth has to be thorough because the stage leaves fast jobs untouched. The routing below
    // names the provider "srv" from the settings above, and the two must match.
    job_.options.depth = records::Depth::thorough;
    job_.options.ai_mode = records::AiMode::cloud;
    job_.routing = {{"outline", "srv"}};
    EXPECT_TRUE(db::insert_job(pool_, job_).has_value());
    std::filesystem::create_directories(job_dir());
    services_.ai = router_;
  }

  std::filesystem::path job_dir() const { return dir_ / "projects" / job_.id; }
  std::filesystem::path outline_path() const { return job_dir() / "outline.json"; }

  // Each call builds its context from the current members, so a test can change the depth in job_
  // and run without storing the job again.
  std::expected<void, StageError> run() {
    jobs::StageContext context(job_, job_dir(), control_, pool_, sink_,
                               records::Stage::frame_matching, clock_);
    return run_frame_matching_stage(services_, context);
  }

  // s1 has three candidates, two described (the model is asked), s2 one
  // (scored), s3 none.
  void write_inputs() {
    writing::Outline outline{.title = "T",
                             .summary = "S",
                             .sections = {section("s1", 0, 40'000), section("s2", 40'000, 60'000),
                                          section("s3", 60'001, 70'000)},
                             .focus_keyword = "kw",
                             .secondary_keywords = {"a"},
                             .angle = "angle",
                             .source = "model"};
    // Each section is saved with the id "stale" in its frame list. A section that should end up
    // empty therefore only passes if the stage really overwrites the list.
    ASSERT_TRUE(writing::save_outline(job_dir(), outline).has_value());
    ASSERT_TRUE(media::save_frames(job_dir(), {frame(5'000, 0.9, "Slide"), frame(20'000, 0.3),
                                               frame(30'000, 0.8, "Demo"), frame(50'000, 0.6)})
                    .has_value());
  }

  // The plan is read back from disk, so this shows what was saved and not what the stage held in
  // memory.
  std::vector<Ids> stored_frame_ids() {
    std::vector<Ids> out;
    writing::Outline outline = writing::load_outline(job_dir()).value();
    for (const auto& s : outline.sections) out.push_back(s.frame_ids);
    return out;
  }

  // The order of these members matters: the pool opens its file inside dir_, and the router takes
  // settings_ and clock_, so each of them must be declared first.
  testing::TempDir dir_;
  peers::OpenAiFake server_;
  util::FakeClock clock_;
  db::Pool pool_ = db::open_database(dir_ / "quillory.db").value();
  records::Job job_ = records::new_job("6f1c2a4e-0b7d-4c1e-9a3f-2d5e8b7c6a10", "https://youtu.be/x",
                                       records::SourceKind::youtube, {}, 0);
  std::shared_ptr<jobs::JobControl> control_ = std::make_shared<jobs::JobControl>();
  std::shared_ptr<testing::RecordingEventSink> sink_ =
      std::make_shared<testing::RecordingEventSink>();
  std::shared_ptr<StoredSettings> settings_ = std::make_shared<StoredSettings>();
  std::shared_ptr<ai::AiRouter> router_ =
      std::make_shared<ai::AiRouter>(ai::RouterDeps{settings_,
                                                    std::make_shared<NoKeys>(),
                                                    std::make_shared<UnusedLocal>(),
                                                    std::make_shared<ai::UsageTable>(),
                                                    {}},
                                     clock_);
  PipelineServices services_;
};

TEST_F(MatchingStageTest, EverySectionGetsItsFramesAndThePlanIsWrittenOnce) {
  write_inputs();
  writing::Outline before = writing::load_outline(job_dir()).value();
  // One reply is enough because only s1 asks the model. In s2 the single frame at 50000 is picked
  // by score, and s3 has no candidate.
  server_.reply_text({R"({"frameIds":["f00030000"]})"});
  ASSERT_TRUE(run().has_value());

  EXPECT_EQ(stored_frame_ids(), (std::vector<Ids>{{"f00030000"}, {"f00050000"}, {}}));
  writing::Outline after = writing::load_outline(job_dir()).value();
  // The frame lists are the one part that is meant to change, so they are emptied on both sides
  // before the rest of the plan is compared.
  for (auto& s : before.sections) s.frame_ids = {};
  for (auto& s : after.sections) s.frame_ids = {};
  EXPECT_EQ(after, before);  // nothing else changed

  std::vector<json> bodies = server_.chat_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["max_tokens"], 300);
  EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "frame_pick");
  EXPECT_EQ(bodies[0]["messages"].size(), 1u);  // no system text
  auto progress = sink_->of<jobs::JobProgress>();
  ASSERT_EQ(progress.size(), 3u);
  // There is one report after each section. This stage covers the step from 10 to 11 out of 14, so
  // one section of three gives (10 + 1/3) / 14 and the last gives 11 / 14.
  EXPECT_DOUBLE_EQ(progress[0].progress, (10 + 1.0 / 3) / 14);
  EXPECT_DOUBLE_EQ(progress[2].progress, 11.0 / 14);
}

TEST_F(MatchingStageTest, AnInvalidPickOnBothAttemptsFallsBackToTheScorePick) {
  write_inputs();
  server_.reply_text({R"({"frameIds":["f00005000","f00005000"]})"});
  server_.reply_text({R"({"frameIds":["f00005000","f00020000","f00030000"]})"});
  ASSERT_TRUE(run().has_value());
  // Frames 5000 and 30000 have the scores 0.9 and 0.8 and lie 25000 ms apart, well over the 10000
  // needed in a section of 40000 ms. The other sections are unaffected by the failed picks.
  EXPECT_EQ(stored_frame_ids(), (std::vector<Ids>{{"f00005000", "f00030000"}, {"f00050000"}, {}}));
  EXPECT_EQ(server_.chat_requests().size(), 2u);
}

TEST_F(MatchingStageTest, FastJobsAreLeftAlone) {
  job_.options.depth = records::Depth::fast;
  write_inputs();
  // The raw text is compared, so even rewriting the file with equal content in another layout
  // would fail; the stale frame ids stay in place as well.
  std::string before = testing::read_file(outline_path());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(testing::read_file(outline_path()), before);
  EXPECT_TRUE(sink_->events().empty());
  EXPECT_TRUE(server_.chat_requests().empty());
}

TEST_F(MatchingStageTest, MissingOrBrokenFramesLeaveEverySectionEmpty) {
  // The empty text stands for a missing file, the second has a number where the id should be a
  // string, and the third is a valid empty list. The stage treats them alike, as having no frames,
  // and still succeeds.
  for (std::string_view frames_text : {"", "[{\"id\":1}]", "[]"}) {
    SCOPED_TRACE(frames_text);
    // Writing the inputs again on each turn brings the stale ids back, so the empty lists below
    // must come from this turn's run.
    write_inputs();
    std::filesystem::remove(job_dir() / "frames.json");
    if (!frames_text.empty()) testing::write_file(job_dir() / "frames.json", frames_text);
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(stored_frame_ids(), (std::vector<Ids>{{}, {}, {}}));
  }
  EXPECT_TRUE(server_.chat_requests().empty());
}

TEST_F(MatchingStageTest, FailuresKeepThePlanAsItWas) {
  auto missing = run();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), StageError::Kind::permanent);
  EXPECT_NE(missing.error().text().find("outline.json"), std::string::npos);

  // The reported column 13 is the closing brace of the object. The stray text after it is not
  // mentioned, because the missing field is found first.
  testing::write_file(outline_path(), R"({"title":"T"} x)");
  auto broken = run();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "missing field `summary` at line 1 column 13");

  write_inputs();
  std::string before = testing::read_file(outline_path());
  // The refusal arrives on the first section. The plan must keep its earlier bytes, so no partly
  // matched version may be saved.
  server_.reply_error(401, "Incorrect API key provided");
  auto refused = run();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      StageError::permanent("The AI provider rejected the API key. Check it under AI Models."));
  EXPECT_EQ(testing::read_file(outline_path()), before);
}

TEST_F(MatchingStageTest, AStopEndsARequestInFlightAsInterrupted) {
  write_inputs();
  std::string before = testing::read_file(outline_path());
  peers::Reply held = peers::OpenAiFake::stream({peers::OpenAiFake::content_event("{")});
  held.stall_after = 0;  // headers only, then silence until the server stops
  server_.reply(held);
  // The stop is requested only once the server has seen the request, so it hits a call that is
  // waiting and not one still to be sent. The wait has a time limit so that the thread ends even
  // if no request arrives, and the jthread joins before the fixture is destroyed.
  std::jthread stopper([this] {
    server_.server().wait_for_requests(1, std::chrono::seconds(5));
    control_->request_cancel();
  });
  auto result = run();
  ASSERT_FALSE(result.has_value());
  // The stop must come back as an interruption. A score pick in its place would have let the stage
  // carry on and save a plan after the user had stopped the job.
  EXPECT_EQ(result.error(), StageError::interrupted());
  EXPECT_EQ(testing::read_file(outline_path()), before);
}

}  // namespace
}  // namespace quillory::pipeline
