// The frame understanding stage against the real router: the loopback
// OpenAI-style server for cloud routes, a scripted local client for local
// mode, a real SQLite file and real JPEG frames.
#include "pipeline/frames/understanding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "pipeline/frames/fake_face_detector.hpp"
#include "pipeline/frames/frames_note.hpp"
#include "pipeline/frames/vision_fixture.hpp"
#include "prompts/render.hpp"
#include "records/job.hpp"
#include "support/eventually.hpp"
#include "support/threads.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using namespace std::chrono_literals;
using jobs::StageError;

// The answer a describing model would give, as JSON text. Usefulness is fixed at 0.8, so another
// value in an event or a saved frame comes from the stage.
std::string described(std::string_view caption, std::string_view type = "slide",
                      std::string_view visible = "") {
  return nlohmann::json{
      {"caption", caption}, {"frame_type", type}, {"visible_text", visible}, {"usefulness", 0.8}}
      .dump();
}

// Runs the stage on a job folder on disk. A test saves frames, queues the replies, calls run() and
// then reads the outcome from the events and from frames.json.
class UnderstandingTest : public vision_test::VisionTest {
 protected:
  // Writes "frames.json" with `count` frames and returns them.
  std::vector<media::FrameRecord> save(size_t count) {
    auto frames = make_frames(count);
    EXPECT_TRUE(media::save_frames(job_dir_, frames).has_value());
    return frames;
  }

  // Builds new services and a new context on each call, so a second run() in one test knows of the
  // first just what the fixture and the job folder keep. The resume test depends on this.
  std::expected<void, StageError> run(const records::Job& job) {
    PipelineServices services;
    // The deleter does nothing because router_ is a member of the fixture. A normal shared_ptr
    // would try to delete an object that was never allocated on its own.
    services.ai = std::shared_ptr<ai::AiRouter>(&router_, [](ai::AiRouter*) {});
    services.faces = &detector_;
    auto context = make_context(job);
    return run_frame_understanding_stage(services, *context);
  }

  std::vector<media::FrameRecord> saved() { return media::load_frames(job_dir_).value(); }

  std::vector<std::string> progress_messages() {
    std::vector<std::string> out;
    // An event without a message becomes "", so the list has one entry for each progress event.
    for (const auto& e : events_->of<jobs::JobProgress>()) out.push_back(e.message.value_or(""));
    return out;
  }

  // A streamed reply held back until `gate` opens.
  void reply_held(const std::string& text, const std::shared_ptr<peers::StallGate>& gate) {
    peers::Reply held = peers::OpenAiFake::stream({peers::OpenAiFake::content_event(text),
                                                   peers::OpenAiFake::finish_event("stop"),
                                                   peers::OpenAiFake::done_event()});
    // With 0 the reply stalls before its first content event. Replies that share one gate are all
    // released by a single open().
    held.stall_after = 0;
    held.gate = gate;
    server_.reply(std::move(held));
  }

  FakeFaceDetector detector_;
};

TEST_F(UnderstandingTest, EveryFrameIsDescribedAnnouncedAndWritten) {
  save(3);
  // Speech that nearly repeats the first part of the first frame's visible text. The second part,
  // "Free for 14 days", is not spoken, so it is the one expected to survive.
  quillory::testing::write_file(
      job_dir_ / "transcript.json",
      R"({"source":"whisper","language":"en","segments":[)"
      R"({"start_ms":2500,"end_ms":4000,"text":"now click the blue button to start your trial"}]})");
  reply(described("Sign-up page of the trial", "slide",
                  "Click the blue button to start your trial | Free for 14 days"));
  reply(described("Dashboard with weekly charts", "screen_recording"));
  reply(described("A presenter at a desk", "person_talking"));
  ASSERT_TRUE(run(make_job(records::HideFaces::off)).has_value());

  auto events = events_->of<jobs::FrameDescribed>();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (jobs::FrameDescribed{make_job(records::HideFaces::off).id, "f00001000",
                                             "Sign-up page of the trial", "slide", 0.8}));
  // The model answered 0.8 for this frame too; the stage lowers a person_talking frame to 0.3.
  EXPECT_EQ(events[2].usefulness, 0.3);
  EXPECT_EQ(progress_messages(),
            (std::vector<std::string>{"1/3 frames", "2/3 frames", "3/3 frames"}));

  auto frames = saved();
  EXPECT_EQ(frames[0].caption, "Sign-up page of the trial");
  // What is said two seconds later is not kept as screen text.
  EXPECT_EQ(frames[0].visible_text, "Free for 14 days");
  // An empty visible text is stored as no value, not as an empty string.
  EXPECT_EQ(frames[1].visible_text, std::nullopt);
  EXPECT_EQ(frames[2].frame_type, "person_talking");
  EXPECT_FALSE(std::filesystem::exists(job_dir_ / "frames_original"));
}

// A caption becomes the figure's caption and alt text: a Japanese article
// showed the describer's English ones.
TEST_F(UnderstandingTest, CaptionsAreAskedForInTheArticlesLanguage) {
  quillory::testing::write_file(job_dir_ / "transcript.json",
                                R"({"source":"whisper","language":"de","segments":[]})");
  // The prompt without a language request, to compare with what was sent.
  const std::string plain =
      prompts::render_prompt("frame_describe", nlohmann::json::object()).value();
  struct Case {
    std::optional<std::string> output_language;
    std::string asked;  // "" for the prompt alone
  };
  // The transcript is German. The job's own output language wins over it ("ja" asks for Japanese),
  // without one the transcript decides, and English adds nothing to the prompt.
  for (const Case& c :
       std::vector<Case>{{"ja", "Japanese"}, {std::nullopt, "German"}, {"en", ""}}) {
    SCOPED_TRACE(c.output_language.value_or("none"));
    // Writes the frame afresh without a caption. A frame described in the case before would count
    // as done and no request would be sent.
    save(1);
    reply(described("Pricing page"));
    records::Job job = make_job(records::HideFaces::off);
    job.options.output_language = c.output_language;
    ASSERT_TRUE(run(job).has_value());
    // The server keeps the requests of earlier cases, so the last one belongs to this run.
    const std::string prompt = vision_test::sent_prompt(server_.chat_bodies().back());
    if (c.asked.empty()) {
      EXPECT_EQ(prompt, plain);
    } else {
      // The language request is added after the plain prompt and leaves its text untouched.
      EXPECT_TRUE(prompt.starts_with(plain));
      EXPECT_NE(prompt.find("write \"caption\" in " + c.asked), std::string::npos);
    }
  }
}

TEST_F(UnderstandingTest, AsManyRequestsAreInFlightAsTheProviderTakes) {
  take_at_once(4);
  save(6);
  auto gate = std::make_shared<peers::StallGate>();
  for (int i = 0; i < 6; ++i) reply_held(described("Slide " + std::to_string(i)), gate);
  std::expected<void, StageError> result;
  // The stage needs its own thread because it blocks until the gate opens. The thread writes
  // result, which may be read only after join().
  std::thread stage([&] { result = run(make_job(records::HideFaces::off, "cloud")); });
  // The checks before join() are EXPECT, not ASSERT: an early return would destroy a joinable
  // thread and end the whole test program.
  EXPECT_TRUE(server_.server().wait_for_requests(4, quillory::testing::kWaitLimit));
  // A fifth request would be sent by a thread still running toward it.
  EXPECT_TRUE(quillory::testing::process_quiet());
  EXPECT_EQ(server_.chat_requests().size(), 4u);
  // Must come before join(), since the stage is waiting for these replies. The remaining two
  // frames are then sent and find their gate already open.
  gate->open();
  stage.join();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(events_->of<jobs::FrameDescribed>().size(), 6u);
  EXPECT_EQ(server_.chat_requests().size(), 6u);
}

// Local mode goes to the scripted client, which records how many calls overlapped. The four frames
// must go through it one after another.
TEST_F(UnderstandingTest, OneRequestAtATimeInLocalMode) {
  save(4);
  local_->answer = [](const ai::ChatRequest&) {
    return ai::ChatReply{described("A slide"), "stop", {}};
  };
  ASSERT_TRUE(run(make_job(records::HideFaces::off, "local", records::AiMode::local)).has_value());
  EXPECT_EQ(local_->calls, 4);
  EXPECT_EQ(local_->most_in_flight, 1);
  EXPECT_EQ(events_->of<jobs::FrameDescribed>().size(), 4u);
}

// Two frames fail on the model's answers and one on its missing picture, which makes 3 of 4. With
// mixed causes the stage gives the plain count and a normal retryable error, unlike the next test,
// where the answers alone are to blame.
TEST_F(UnderstandingTest, ThreeFailedFramesOfFourFailTheStage) {
  auto frames = save(4);
  const std::string before = quillory::testing::read_file(job_dir_ / "frames.json");
  // One frame's picture is gone: its failure is not the model's answers.
  std::filesystem::remove(job_dir_ / frames[3].path);
  reply(described("A slide"));
  // Two frames with two attempts each use up these four replies.
  for (int i = 0; i < 4; ++i) reply("```json\n{}\n```");
  util::LogCapture log;
  auto result = run(make_job(records::HideFaces::off));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), StageError::retryable("the vision model failed on 3 of 4 frames"));
  // The first frame was described, but a stage that fails on too many frames leaves frames.json
  // byte for byte as it was.
  EXPECT_EQ(quillory::testing::read_file(job_dir_ / "frames.json"), before);

  size_t warned = 0;
  for (const auto& line : log.lines()) {
    // Looks for the warnings about the model's answers. There is one for each such frame, not one
    // for each attempt, and the frame without a picture does not match this text, hence 2.
    if (line.target == "quillory_lib::pipeline::frame_understanding" &&
        line.message.starts_with("frame f0000") &&
        line.message.find(" could not be described: the model returned unusable output: "
                          "unparseable reply: ") != std::string::npos)
      ++warned;
  }
  EXPECT_EQ(warned, 2u);
}

// Answers the model cannot give in the form asked fail the same way on a
// third run: the stage says what the model did, and asks for one more run only.
TEST_F(UnderstandingTest, UnusableAnswersSayWhatTheModelDid) {
  struct Case {
    std::string answer;
    std::string did;
  };
  // Three ways to miss the form: no JSON at all, JSON without the caption field, and a caption
  // that is blank. The code fence in the second case does not make it count as "not JSON".
  for (const Case& c : std::to_array<Case>({
           {"I see a slide about pricing.", "its answers were not JSON"},
           {"```json\n{\"frame_type\":\"slide\"}\n```", "its answers lacked the fields asked for"},
           {described(" "), "its answers had no caption"},
       })) {
    SCOPED_TRACE(c.answer);
    save(4);
    reply(described("A slide"));
    // Three frames with two attempts each; the first frame has taken the good reply, so 3 of 4
    // fail.
    for (int i = 0; i < 6; ++i) reply(c.answer);
    auto result = run(make_job(records::HideFaces::off));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              StageError::retryable_once(
                  "The vision model did not answer in the form asked (" + c.did +
                  ") on 3 of 4 frames. Try a larger vision model or another provider under AI "
                  "Models."));
  }
}

// When every frame fails for one reason (it refuses every request with
// 429), the stage says that reason, not a count of frames; a server that is
// down ends the stage once the first frame has had its retry, without
// sending the others. While the router waits to try a frame again, the
// progress says so.
TEST_F(UnderstandingTest, OneCauseOnEveryFrameIsToldInItsOwnWords) {
  int closed_port = 0;
  {
    // Takes a free port and gives it up again at the end of the block, so that nothing listens
    // there when the stage connects.
    peers::PeerServer gone;
    closed_port = gone.port();
  }
  const std::string port = std::to_string(closed_port);
  struct Case {
    std::string name;
    std::string base;
    int refusals;  // 429 replies queued: three tries of both attempts of five frames
    StageError error;
    std::string first_wait;
    long waits;  // notices of first_wait
  };
  // With 429, each of the five frames has two attempts and each attempt tries three times: 5 x 2 x
  // 3 = 30 refusals. The notice for "retry 1 of 2" comes once in each attempt, so 10 times. A
  // server that is down gives one notice, because the first frame's failure ends the stage.
  const std::vector<Case> cases = {
      {"429 on every request", server_.base_url(), 30,
       StageError::retryable("The AI provider is rate-limiting requests. Try again in a moment."),
       "The AI provider is rate-limiting requests. Trying again in 2 s (retry 1 of 2).", 10},
      {"server down", "http://127.0.0.1:" + port + "/v1", 0,
       StageError::permanent("The AI server at 127.0.0.1:" + port +
                             " is not answering. Is it running?"),
       "The AI server at 127.0.0.1:" + port +
           " is not answering. Trying again in 1 s (retry 1 of "
           "1).",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save(5);
    // Points the configured provider at this case's address; the router reads its settings from
    // here.
    settings_->text = ai::serialize_ai_settings({{{.id = "srv",
                                                   .kind = ai::ProviderKind::open_ai_compatible,
                                                   .name = "Vision server",
                                                   .base_url = c.base,
                                                   .model = "m",
                                                   .vision = true,
                                                   .requires_key = false}},
                                                 "srv"});
    for (int i = 0; i < c.refusals; ++i)
      server_.reply_error(429, "Too many requests", "rate_limit_error");
    // A new sink for each case, set before run(), so that the notices of the case before are not
    // counted.
    events_ = std::make_shared<testing::RecordingEventSink>();
    auto result = run(make_job(records::HideFaces::off));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    const std::vector<std::string> messages = progress_messages();
    ASSERT_FALSE(messages.empty());
    // No frame gets described, so the wait notice is the first progress message there is.
    EXPECT_EQ(messages.front(), c.first_wait);
    EXPECT_EQ(std::ranges::count(messages, c.first_wait), c.waits);
  }
}

// A provider that sends its headers and then goes silent: the first frame
// has its one retry, then the stage ends and cancels the frames in flight
// beside it, keeping what was described.
TEST_F(UnderstandingTest, ASilentProviderStopsTheOtherFrames) {
  take_at_once(3);
  save(6);
  reply(described("A slide"));
  peers::Reply silent = peers::OpenAiFake::stream({peers::OpenAiFake::content_event("a")});
  silent.stall_after = 0;
  // More silent replies than the seven requests allowed below, so a stage that sends too many
  // still gets an answer of the same kind and fails on the count.
  for (int i = 0; i < 12; ++i) server_.reply(silent);
  // Gives up after 300 ms of silence, which keeps the test short.
  ai::ClientEnv short_silence{.make_http = [] { return net::new_http_client({.silence = 300ms}); }};
  // The fixture's router does not have this client, so the test builds its own and calls the stage
  // directly instead of through run(). It shares the fixture's settings, local client and clock.
  ai::AiRouter router(ai::RouterDeps{settings_, std::make_shared<vision_test::NoKeys>(), local_,
                                     std::make_shared<ai::UsageTable>(), short_silence},
                      clock_);
  PipelineServices services;
  services.ai = std::shared_ptr<ai::AiRouter>(&router, [](ai::AiRouter*) {});
  services.faces = &detector_;
  auto context = make_context(make_job(records::HideFaces::off));
  auto result = run_frame_understanding_stage(services, *context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), StageError::permanent("The AI provider stopped answering."));
  // The first frame's two tries and, at most, two more in flight beside each.
  EXPECT_LE(server_.chat_requests().size(), 1u + 2u + 4u);
  size_t kept = 0;
  for (const auto& frame : saved()) kept += frame.caption == "A slide" ? 1 : 0;
  // Ending early still saves the finished caption, where a stage that failed on a count of frames
  // does not.
  EXPECT_EQ(kept, 1u);
}

// Half of the frames failing is still a success: the stage passes, keeps the two captions and
// leaves the others empty. Three of four, as tested above, is too many.
TEST_F(UnderstandingTest, TwoFailedFramesOfFourStayUndescribed) {
  save(4);
  reply(described("A slide"));
  reply(described("Another slide"));
  // Two attempts for each of the two failing frames.
  for (int i = 0; i < 4; ++i) reply("not json");
  ASSERT_TRUE(run(make_job(records::HideFaces::off)).has_value());
  auto frames = saved();
  EXPECT_EQ(frames[1].caption, "Another slide");
  EXPECT_EQ(frames[2].caption, std::nullopt);
  EXPECT_EQ(frames[3].caption, std::nullopt);
}

// The same missing model has two outcomes. With faces to hide the stage must fail, since unchecked
// screenshots could show them; without, it succeeds and leaves the frames undescribed.
TEST_F(UnderstandingTest, WithoutAVisionModelFacesCannotBeHidden) {
  save(2);
  const std::string sentence = "Install a vision model under AI Models to describe frames.";
  local_->answer = [&](const ai::ChatRequest&) {
    return std::unexpected(ai::AiError::other(sentence));
  };
  // A permanent error, as running again without a model would end the same way. The client's own
  // sentence is kept after the reason.
  auto hiding = run(make_job(records::HideFaces::blur, "local", records::AiMode::local));
  ASSERT_FALSE(hiding.has_value());
  EXPECT_EQ(hiding.error(),
            StageError::permanent("Hiding faces in screenshots needs a vision model. " + sentence));

  const std::string before = quillory::testing::read_file(job_dir_ / "frames.json");
  ASSERT_TRUE(run(make_job(records::HideFaces::off, "local", records::AiMode::local)).has_value());
  EXPECT_EQ(progress_messages().back(), "Frames will not be described: " + sentence);
  // The skipped run rewrites nothing, so a later run finds the frames still waiting to be
  // described.
  EXPECT_EQ(quillory::testing::read_file(job_dir_ / "frames.json"), before);
  // The finished job will say why it has no screenshots.
  EXPECT_EQ(frames_note(job_dir_),
            "No screenshots were placed, because the frames could not be described. " + sentence);

  // Once a vision model answers, the reason goes.
  local_->answer = [&](const ai::ChatRequest&) -> std::expected<ai::ChatReply, ai::AiError> {
    return ai::ChatReply{described("A slide"), "stop", {}};
  };
  ASSERT_TRUE(run(make_job(records::HideFaces::off, "local", records::AiMode::local)).has_value());
  // A run that describes the frames also clears the old note; otherwise the job would go on
  // explaining screenshots it now has.
  EXPECT_EQ(frames_note(job_dir_), std::nullopt);
  EXPECT_EQ(saved()[0].caption, "A slide");
}

TEST_F(UnderstandingTest, ARejectedKeyEndsTheStage) {
  save(2);
  // One refusal is enough for two frames: a rejected key is neither tried again nor tried on the
  // next frame.
  server_.reply_error(401, "Incorrect API key provided");
  auto result = run(make_job(records::HideFaces::off));
  EXPECT_EQ(result.error(), StageError::permanent(
                                "The AI provider rejected the API key. Check it under AI Models."));
}

// Six frames, four at once: the first is answered, four are held and the sixth is not yet sent
// when the pause comes.
TEST_F(UnderstandingTest, APauseWithRequestsInFlightSavesAndTheResumeDescribesTheRest) {
  take_at_once(4);
  save(6);
  auto gate = std::make_shared<peers::StallGate>();
  reply(described("The first frame"));
  for (int i = 0; i < 4; ++i) reply_held(described("Never seen"), gate);
  std::expected<void, StageError> result;
  std::thread stage([&] { result = run(make_job(records::HideFaces::off, "cloud")); });
  // One frame described, four requests held.
  EXPECT_TRUE(server_.server().wait_for_requests(5, quillory::testing::kWaitLimit));
  // Five requests at the server do not prove that the first answer was processed. Pausing before
  // its event could lose the one caption this test counts.
  EXPECT_TRUE(
      quillory::testing::eventually([&] { return !events_->of<jobs::FrameDescribed>().empty(); }));
  control_->request_pause();
  // Joined while the gate is still closed, so the stage has to drop the held requests on a pause.
  // If it waited for their answers, this would hang.
  stage.join();
  gate->open();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), StageError::Kind::interrupted);
  auto frames = saved();
  size_t captioned = 0;
  for (const auto& f : frames) captioned += f.caption.has_value();
  EXPECT_EQ(captioned, 1u);

  // The control is shared by both runs; with the request still set, the second would be
  // interrupted as well.
  control_->clear();
  const size_t asked = server_.chat_requests().size();
  for (int i = 0; i < 5; ++i) reply(described("Described on resume"));
  ASSERT_TRUE(run(make_job(records::HideFaces::off, "cloud")).has_value());
  // The saved caption keeps the first frame from being sent again, so five requests go out, not
  // six.
  EXPECT_EQ(server_.chat_requests().size() - asked, 5u);
  for (const auto& f : saved()) EXPECT_TRUE(f.caption.has_value()) << f.id;
  // Both runs report to the same sink: one event before the pause and five after it. The held
  // "Never seen" answers add none.
  EXPECT_EQ(events_->of<jobs::FrameDescribed>().size(), 6u);
  // The count includes the frame described before the pause.
  EXPECT_EQ(progress_messages().back(), "6/6 frames");
}

// All descriptions come first, then one request for the face regions of each frame, so the replies
// are queued in that order and make four requests.
TEST_F(UnderstandingTest, FacesAreHiddenAfterTheDescriptionsAndNoRecordNamesTheCopies) {
  auto frames = save(2);
  reply(described("A presenter at a desk", "person_talking"));
  reply(described("A slide with a chart"));
  reply(R"({"regions":[{"label":"face","x1":100,"y1":20,"x2":200,"y2":140}]})");
  reply(R"({"regions":[]})");
  // Taken before the run, to compare with the copy made by the stage.
  const std::string second = quillory::testing::read_file(job_dir_ / frames[1].path);
  ASSERT_TRUE(run(make_job(records::HideFaces::logo)).has_value());

  EXPECT_EQ(server_.chat_requests().size(), 4u);
  const std::string json = quillory::testing::read_file(job_dir_ / "frames.json");
  // The unedited copies stay out of frames.json, so whoever follows its paths gets the edited
  // pictures.
  EXPECT_EQ(json.find("frames_original"), std::string::npos);
  for (const auto& f : saved()) EXPECT_TRUE(f.path.starts_with("frames/")) << f.path;
  // The copies are the frames as they were; the first frame got the logo.
  EXPECT_EQ(quillory::testing::read_file(job_dir_ / "frames_original" / "f00002000.jpg"), second);
  auto painted = media::read_picture_file(job_dir_ / frames[0].path).value();
  // Pixel 68 of row 5, at three bytes a pixel. The tolerance of 8 below allows for the loss of
  // JPEG encoding.
  auto px = painted.row(5).subspan(3 * 68, 3);  // the fill beside the logo
  EXPECT_NEAR(px[0], 37, 8);
  EXPECT_NEAR(px[1], 99, 8);
  EXPECT_NEAR(px[2], 235, 8);
  // The second frame had no regions: it counts as checked but not as edited.
  EXPECT_EQ(progress_messages().back(), "screenshots checked, 1 of 2 edited");
}

}  // namespace
}  // namespace quillory::pipeline
