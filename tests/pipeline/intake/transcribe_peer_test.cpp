// The speech path of the transcribe stage over HTTP: against a scripted
// loopback server behind a fake server manager (request bytes, languages,
// reply failures), and against the stand-in whisper-server started by the
// real local-server manager (a ten-minute recording, failures, a cancel).
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/sqlite.hpp"
#include "fixtures/built_fixtures.hpp"
#include "media/transcript_file.hpp"
#include "media/wav.hpp"
#include "net/http.hpp"
#include "peers/peer_server.hpp"
#include "peers/silent_server.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "pipeline/intake/transcribe.hpp"
#include "platform/instance_lock.hpp"
#include "platform/sysinfo.hpp"
#include "sidecar/server.hpp"
#include "support/eventually.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using jobs::StageError;
using media::Segment;
using media::Word;
using nlohmann::json;

// Leases the loopback server, or fails with a sentence; records each wanted.
class FakeServers final : public ai::LocalServerManager {
 public:
  // Records the wanted server before it looks at the failure, so specs also counts refused calls.
  std::expected<ai::ServerLease, std::string> start_server_sidecar(
      const ai::ServerSpec& wanted, const util::CancelToken&) override {
    specs.push_back(wanted);
    if (failure) return std::unexpected(*failure);
    return ai::ServerLease(address, std::nullopt, busy);
  }
  std::string address;
  // When set, each start is refused with this sentence.
  std::optional<std::string> failure;
  std::vector<ai::ServerSpec> specs;
  // Shared with each lease handed out, so a test can still read the count after the lease is gone;
  // zero means that none is held.
  std::shared_ptr<std::atomic<uint32_t>> busy = std::make_shared<std::atomic<uint32_t>>(0);
};

struct Part {
  std::string name;
  std::string filename;      // empty for a plain field
  std::string content_type;  // empty when not sent
  std::string data;
};

// Returns the text between the end of the key and the next quote, or an empty string when the key
// is absent. The key name=" also matches inside filename=", so the name is found correctly only
// while it stands before the file name in the header.
std::string quoted_after(std::string_view head, std::string_view key) {
  auto at = head.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  return std::string(head.substr(at, head.find('"', at) - at));
}

// The fields of a multipart/form-data body, in order.
std::vector<Part> multipart_parts(const peers::RecordedRequest& request) {
  std::string type = request.header("Content-Type").value_or("");
  // The 9 is the length of "boundary=". The rest of the header value is taken as the boundary, so
  // it has to be the last parameter and unquoted.
  std::string delimiter = "--" + type.substr(type.find("boundary=") + 9);
  std::vector<Part> parts;
  std::string_view body = request.body;
  size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    size_t head = at + delimiter.size();
    // A delimiter followed by two dashes closes the body; after any other comes a line break and
    // another part.
    if (body.substr(head, 2) == "--") break;
    head += 2;  // CRLF
    // The blank line ends the part's headers, and the 4 steps over its two line breaks to the
    // first data byte.
    size_t data = body.find("\r\n\r\n", head) + 4;
    // The line break before a delimiter belongs to the delimiter, not to the data. Searching for
    // both together keeps the part's bytes exact, which the comparison with encoded audio relies
    // on.
    size_t next = body.find("\r\n" + delimiter, data);
    std::string_view headers = body.substr(head, data - head);
    std::string content_type;
    // The 14 is the length of "Content-Type: ". The value ends at the line break, which is always
    // there because the headers slice includes the blank line.
    if (auto ct = headers.find("Content-Type: "); ct != std::string_view::npos)
      content_type = headers.substr(ct + 14, headers.find("\r\n", ct) - ct - 14);
    parts.push_back({quoted_after(headers, "name=\""), quoted_after(headers, "filename=\""),
                     content_type, std::string(body.substr(data, next - data))});
    // Steps over the line break so that the next round starts on the delimiter itself, as the
    // first one did.
    at = next + 2;
  }
  return parts;
}

class SpeechPathTest : public testing::MediaStageTest {
 protected:
  // Makes the job whose directory the audio goes into, so the tests call it before audio().
  void start(records::JobOptions options = {}) {
    make_job("/videos/talk.mp4", records::SourceKind::file, std::move(options));
  }
  fs::path model(const std::string& name, const std::string& content = "model") {
    auto path = dir_ / "data" / "models" / "whisper" / name;
    testing::write_file(path, content);
    return path;
  }
  void audio(const std::vector<int16_t>& samples) {
    testing::write_file(job_dir() / "audio.wav", media::encode_wav(samples));
  }
  // The services keep a plain pointer to the manager, so the manager has to outlive them.
  PipelineServices speech_services(ai::LocalServerManager& servers) {
    auto s = services();
    s.local_servers = &servers;
    return s;
  }
  // Ordering by id gives the rows in the order they were inserted. The query reads no words, so
  // compare the result with without_words().
  std::vector<Segment> rows() {
    auto c = pool_.acquire();
    return db::fetch_all(
               **c,
               "SELECT start_ms, end_ms, text FROM transcript_segments WHERE job_id = ?1 "
               "ORDER BY id",
               [](db::Row& r) {
                 return std::expected<Segment, AppError>(
                     Segment{r.integer("start_ms"), r.integer("end_ms"), r.text("text"), {}});
               },
               job_.id)
        .value();
  }
  std::vector<Segment> events() {
    std::vector<Segment> out;
    for (const auto& e : events_->of<jobs::TranscriptSegmentEvent>())
      out.push_back({e.start_ms, e.end_ms, e.text, {}});
    return out;
  }
  // A progress event may carry no message, so the entries stay optional and keep their places in
  // the list.
  std::vector<std::optional<std::string>> messages() {
    std::vector<std::optional<std::string>> out;
    for (const auto& e : events_->of<jobs::JobProgress>()) out.push_back(e.message);
    return out;
  }
  // Takes a copy and empties each word list, because events() and rows() return segments without
  // words.
  static std::vector<Segment> without_words(std::vector<Segment> segments) {
    for (auto& s : segments) s.words.clear();
    return segments;
  }
};

// ---- against a scripted loopback server ----

class SpeechOverLoopback : public SpeechPathTest {
 protected:
  // Only the address is set here; each test calls start() itself, since the job's options differ.
  void SetUp() override { servers_.address = peer_.base_url(); }

  // Calls the speech path directly rather than the whole stage, so a test sees the transcript as
  // returned and can set its own waiting limits.
  std::expected<media::Transcript, StageError> transcribe(ai::LocalCallLimits limits = {}) {
    auto ctx = context(records::Stage::transcribe);
    auto s = speech_services(servers_);
    s.local_calls = limits;
    return transcribe_with_whisper_server(s, *ctx);
  }

  peers::PeerServer peer_;
  FakeServers servers_;
};

TEST_F(SpeechOverLoopback, EachPieceGoesAsFourPartsAndLandsAtItsOffset) {
  start();
  const fs::path model_file = model("ggml-base.bin");
  // 320 seconds at 16'000 samples a second are 5'120'000 samples, enough for exactly two pieces.
  const std::vector<int16_t> samples(320 * 16'000);  // silence: cut at 290.025 s
  audio(samples);
  // The peer hands out its replies in order, so this one answers the first piece and the next one
  // the second.
  peer_.enqueue(peers::Reply::json(
      200, R"({"language":"de","segments":[{"text":" one ","start":1.0,"end":2.0}]})"));
  peer_.enqueue(peers::Reply::json(
      200, R"({"language":"en","segments":[{"text":"two","start":0.5,"end":1.0,)"
           R"("words":[{"word":" two","start":0.5,"end":1.0}]}],"task":"transcribe"})"));

  auto t = transcribe();
  ASSERT_TRUE(t) << t.error().text();
  // Times in a reply count from the start of its piece. The second piece starts at 4'640'400 / 16
  // = 290'025 ms, so its 0.5 s becomes 290'525, for words as well as segments. Text is trimmed,
  // and the language of the first piece stays although the second reports another.
  EXPECT_EQ(*t, (media::Transcript{"whisper",
                                   "de",
                                   {{1000, 2000, "one", {}},
                                    {290'525, 291'025, "two", {{290'525, 291'025, "two"}}}}}));
  EXPECT_EQ(events(), without_words(t->segments));

  ASSERT_EQ(servers_.specs.size(), 1u);
  const auto& wanted = servers_.specs[0];
  EXPECT_EQ(wanted.kind, ai::ServerKind::whisper_server);
  // The fourth argument, the thread count, depends on the machine, so only the number of arguments
  // is checked here.
  ASSERT_EQ(wanted.args.size(), 4u);
  EXPECT_EQ(wanted.args[0], "-m");
  EXPECT_EQ(wanted.args[1], model_file.string());
  EXPECT_EQ(wanted.args[2], "-t");
  EXPECT_EQ(wanted.ready_path, "/");
  EXPECT_EQ(wanted.key, ai::ServerKey::none);
  EXPECT_EQ(servers_.busy->load(), 0u) << "the lease is given back";

  // Start and end count samples, and the end is exclusive, so the second piece begins exactly
  // where the first stops.
  const std::vector<media::AudioPiece> pieces{{0, 4'640'400}, {4'640'400, 5'120'000}};
  auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].path, "/inference");
    // The server was asked for without a key, so no such header may be sent.
    EXPECT_EQ(requests[i].header("Authorization"), std::nullopt);
    auto parts = multipart_parts(requests[i]);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "chunk.wav");
    EXPECT_EQ(parts[0].content_type, "audio/wav");
    // Each piece has to be a complete WAV file of its own, equal byte for byte to encoding just
    // its samples.
    EXPECT_EQ(parts[0].data, media::encode_wav(std::span(samples).subspan(
                                 pieces[i].start, pieces[i].end - pieces[i].start)));
    EXPECT_EQ((std::vector<std::string>{parts[1].name, parts[1].data, parts[2].name, parts[2].data,
                                        parts[3].name, parts[3].data}),
              (std::vector<std::string>{"response_format", "verbose_json", "temperature", "0.0",
                                        "language", "auto"}));
  }
  EXPECT_EQ(messages(), (std::vector<std::optional<std::string>>{"Loading speech model…",
                                                                 "1 segments", "2 segments"}));
  auto progress = events_->of<jobs::JobProgress>();
  // Progress follows the share of samples done, not the number of pieces: 4'640'400 of 5'120'000
  // is about 0.906, so the value is 4.906 / 14, about 0.350.
  EXPECT_DOUBLE_EQ(progress[1].progress, (4.0 + 4'640'400.0 / 5'120'000.0) / 14.0);
}

// The server gets as many threads as this process may use, not the machine's count.
TEST_F(SpeechOverLoopback, ThreadsFollowTheProcessorsThisProcessMayUse) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  // Processor 0 may be closed to this process, so the search takes the first one that is allowed.
  // It ends because a running process always has at least one.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  start();
  model("ggml-base.bin");
  audio(std::vector<int16_t>(16'000));
  peer_.enqueue(peers::Reply::json(200, R"({"segments":[]})"));
  // Process number 0 means the calling thread, which is also the one that runs transcribe() below.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  auto t = transcribe();
  // The old set is restored before the result is checked. A failing ASSERT leaves the test at once
  // and would otherwise hold the tests after it to one processor.
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  ASSERT_TRUE(t) << t.error().text();
  ASSERT_EQ(servers_.specs.size(), 1u);
  EXPECT_EQ(
      servers_.specs[0].args,
      (std::vector<std::string>{
          "-m", (dir_ / "data" / "models" / "whisper" / "ggml-base.bin").string(), "-t", "1"}));
}

TEST_F(SpeechOverLoopback, LanguageSentAndKept) {
  struct Case {
    std::string model;
    std::optional<std::string> job_language;
    std::string reply_language;  // the reply's "language" member, as JSON; empty: left out
    std::string sent;
    std::optional<std::string> kept;
  };
  // An ".en" model overrides the job's language: "en" is sent even though the job says "de". For
  // the kept language the reply comes first ("fr" wins over the "de" asked for), then the language
  // that was sent, and nothing when that was only "auto".
  for (const auto& c : std::vector<Case>{
           {"ggml-base.en.bin", "de", "null", "en", "en"},
           {"ggml-small.bin", "de", "", "de", "de"},
           {"ggml-small.bin", "de", R"("fr")", "de", "fr"},
           // Nothing reported and nothing asked for: unknown, not "auto".
           {"ggml-small.bin", std::nullopt, "null", "auto", std::nullopt},
           {"ggml-small.bin", std::nullopt, "", "auto", std::nullopt},
       }) {
    SCOPED_TRACE(c.model + " " + c.job_language.value_or("-") + " " + c.reply_language);
    // Removes the model of the round before, so that the stage can find only the one written
    // below.
    fs::remove_all(dir_ / "data" / "models");
    // The first round has no job yet; later rounds delete theirs before start() makes the next.
    if (!job_.id.empty()) {
      ASSERT_TRUE(db::delete_job_row(pool_, job_.id));
    }
    start({.language = c.job_language});
    model(c.model);
    audio(std::vector<int16_t>(16'000));
    // The closing brace is added when the reply is queued, so the language member can be left out
    // or appended: the third case sends {"segments":[],"language":"fr"}.
    std::string body = R"({"segments":[])";
    if (!c.reply_language.empty()) body += R"(,"language":)" + c.reply_language;
    peer_.enqueue(peers::Reply::json(200, body + "}"));
    // The peer keeps its requests over all rounds, so the check counts from here instead of from
    // zero.
    size_t before = peer_.requests().size();

    auto t = transcribe();
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(t->language, c.kept);
    EXPECT_TRUE(t->segments.empty());
    auto requests = peer_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    // The language is the fourth part of the body.
    EXPECT_EQ(multipart_parts(requests.back()).at(3).data, c.sent);
  }
}

TEST_F(SpeechOverLoopback, Failures) {
  struct Case {
    std::string name;
    std::optional<peers::Reply> reply;  // none: no server answers
    std::optional<std::string> manager_failure;
    StageError error;
  };
  start();
  model("ggml-base.bin");
  audio(std::vector<int16_t>(16'000, 5));
  // Each failure here is retryable. Column 35 is the brace that closes the segment, where the
  // missing start is noticed, and column 25 is the closing quote of the second "segments" key.
  for (auto& c : std::vector<Case>{
           {"status", peers::Reply::json(500, R"({"error":"x"})"), std::nullopt,
            StageError::retryable("speech recognition failed (HTTP 500 Internal Server Error)")},
           {"unknown status", peers::Reply::json(599, "{}"), std::nullopt,
            StageError::retryable("speech recognition failed (HTTP 599 <unknown status code>)")},
           {"segment without start",
            peers::Reply::json(200, R"({"segments":[{"text":"a","end":1.0}]})"), std::nullopt,
            StageError::retryable("unexpected speech recognition reply: missing field `start` "
                                  "at line 1 column 35")},
           {"repeated key", peers::Reply::json(200, R"({"segments":[],"segments":[]})"),
            std::nullopt,
            StageError::retryable("unexpected speech recognition reply: duplicate field "
                                  "`segments` at line 1 column 25")},
           {"no server", std::nullopt, std::nullopt,
            StageError::retryable("speech recognition request failed: Couldn't connect to server")},
           {"server not ready", std::nullopt,
            "whisper-server did not become ready within 180 "
            "seconds.",
            StageError::retryable("whisper-server did not become ready within 180 seconds.")},
       }) {
    SCOPED_TRACE(c.name);
    // The fake manager is shared by the cases, so its failure and address are set again each time;
    // otherwise a refusal or a closed port would carry over.
    servers_.failure = c.manager_failure;
    servers_.address = peer_.base_url();
    if (c.reply) {
      peer_.enqueue(*c.reply);
    } else if (!c.manager_failure) {
      // A port that was just listening and is now closed.
      servers_.address = peers::PeerServer().base_url();
    }
    auto t = transcribe();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), c.error.text());
    EXPECT_EQ(t.error().kind(), c.error.kind());
    // The lease has to be given back on failure too, not just after a good reply.
    EXPECT_EQ(servers_.busy->load(), 0u);
  }
}

// A piece the server takes long to recognise is waited for while the
// server answers its health path, and the job's progress tells how long it
// has worked; a server that stops answering ends the wait and says so.
TEST_F(SpeechOverLoopback, ASlowPieceIsWaitedForWhileTheServerIsHealthy) {
  start();
  model("ggml-base.bin");
  audio(std::vector<int16_t>(16'000, 5));
  // Health is asked about every 100 ms, and two failed checks with 300 ms each to answer count as
  // lost, so both the progress message and the lost server show up quickly.
  const ai::LocalCallLimits limits{
      .silence = 20s, .check_every = 100ms, .health_request = 300ms, .unhealthy_after = 2};

  auto gate = std::make_shared<peers::StallGate>();
  peers::Reply slow =
      peers::Reply::json(200, R"({"segments":[{"text":"late","start":0,"end":1}]})");
  slow.stall_after = 0;
  // The reply is held back until this gate opens, which makes the wait depend on the progress
  // message and not on a fixed sleep.
  slow.gate = gate;
  peer_.enqueue(slow);
  std::atomic<bool> told{false};
  // This needs its own thread because transcribe() blocks until the reply arrives. The gate opens
  // even if the message never came; the test then fails on told instead of hanging.
  std::jthread opener([&] {
    // The reply comes once the progress has told of the wait.
    told = testing::eventually([&] {
      return std::ranges::any_of(messages(), [](const std::optional<std::string>& m) {
        return m && m->starts_with("Recognising speech, part 1 of 1 (");
      });
    });
    gate->open();
  });
  auto t = transcribe(limits);
  // Joined before told is read, so that its final value is checked.
  opener.join();
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_TRUE(told);
  EXPECT_EQ(t->segments.size(), 1u);

  // This peer takes the place of the healthy one for a second call with the same limits.
  peers::SilentServer hung;
  servers_.address = hung.base_url();
  auto lost = transcribe(limits);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), StageError::retryable("speech recognition request failed: the speech "
                                                "server stopped answering its health checks"));
  EXPECT_EQ(servers_.busy->load(), 0u);
}

// ---- against the stand-in whisper-server and the real manager ----

const fs::path kStandins = STANDIN_DIR;

class SpeechOverStandin : public SpeechPathTest {
 protected:
  void SetUp() override {
    start();
    manager_ = std::make_unique<sidecar::LocalServers>(dir_ / "data", lock_, programs_, clock_);
  }
  // Stops the real server processes before the fixture's members are destroyed.
  void TearDown() override { manager_->stop_all_servers(); }

  // The model file holds the stand-in's scenario; every request is
  // recorded in "requests.jsonl".
  void scenario(json members) {
    members["record"] = record_.string();
    model("ggml-base.bin", members.dump());
  }
  // One JSON document is read per line. A file that does not exist yet gives an empty list, so
  // this can be polled before the first request.
  std::vector<json> recorded() {
    std::vector<json> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }
  // Runs the whole stage, so the transcript file, the rows and the events can be checked as well
  // as the result.
  std::expected<void, StageError> run() {
    auto ctx = context(records::Stage::transcribe);
    auto s = speech_services(*manager_);
    return run_transcribe_stage(s, *ctx);
  }

  fs::path record_ = dir_ / "requests.jsonl";
  platform::InstanceLock lock_ = platform::InstanceLock::acquire(dir_ / "data").value();
  sidecar::ProbeCache standin_probes_;
  sidecar::InstalledServerPrograms programs_{standin_probes_, {dir_ / "data", kStandins}};
  util::SystemClock clock_;
  // Declared last and so destroyed first, before the lock, the programs and the clock it was built
  // with. Keep this order when adding members.
  std::unique_ptr<sidecar::LocalServers> manager_;
};

TEST_F(SpeechOverStandin, TenMinutesOfSpeechInTwoPieces) {
  fs::copy_file(testing::fixture_file("intake_speech10.wav"), job_dir() / "audio.wav");
  // The same reply answers both pieces. The blank segment and the blank word have to be dropped,
  // which leaves two segments for each piece.
  scenario({{"segments", json::parse(R"([
      {"text": " Welcome to the kitchen. ", "start": 5.2, "end": 7.9,
       "words": [{"word": " Welcome", "start": 5.2, "end": 5.6}, {"word": " ", "start": 5.6,
       "end": 5.7}]},
      {"text": "   ", "start": 8.0, "end": 9.0},
      {"text": "The dough rests.", "start": 290.0, "end": 292.5}])")}});

  ASSERT_TRUE(run());

  // The cut lies between 290 s and 310 s, in a quiet stretch of the recording.
  auto samples = media::read_wav_samples(testing::read_file(job_dir() / "audio.wav")).value();
  // Splits the recording again in the test, so the expected sizes and offsets below come from the
  // samples themselves and not from fixed numbers.
  auto pieces = media::split_audio_chunks(samples, 300, 10);
  ASSERT_EQ(pieces.size(), 2u);
  const size_t cut = pieces[0].end;
  ASSERT_GT(cut, 290u * 16'000);
  ASSERT_LT(cut, 310u * 16'000);
  int64_t loudness = 0;
  // Adds up 800 samples around the cut, which is 50 ms at 16'000 a second; the limit below then
  // means an average loudness under 50.
  for (size_t i = cut - 400; i < cut + 400; ++i) loudness += std::abs(samples[i]);
  EXPECT_LT(loudness, 800 * 50) << "the cut is not in a quiet stretch";

  auto requests = recorded();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]["path"], "/inference");
    EXPECT_EQ(requests[i]["authorization"], "");
    // The file size is the 44-byte WAV header plus two bytes for each sample of the piece.
    EXPECT_EQ(requests[i]["fields"],
              json({{"file",
                     {{"filename", "chunk.wav"},
                      {"content_type", "audio/wav"},
                      {"bytes", 44 + 2 * (pieces[i].end - pieces[i].start)}}},
                    {"response_format", "verbose_json"},
                    {"temperature", "0.0"},
                    {"language", "auto"}}));
  }

  // Sixteen samples make a millisecond, and adding 8 rounds to the nearest: a cut at sample
  // 4'800'009 is 300'000.56 ms and gives 300'001.
  const int64_t offset = static_cast<int64_t>((cut + 8) / 16);
  // The second half repeats the first, moved by the offset. The words move with their segments.
  const std::vector<Segment> expected{
      {5200, 7900, "Welcome to the kitchen.", {{5200, 5600, "Welcome"}}},
      {290'000, 292'500, "The dough rests.", {}},
      {offset + 5200,
       offset + 7900,
       "Welcome to the kitchen.",
       {{offset + 5200, offset + 5600, "Welcome"}}},
      {offset + 290'000, offset + 292'500, "The dough rests.", {}}};
  auto file = media::load_transcript(job_dir());
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(*file, (media::Transcript{"whisper", "english", expected}));
  // The file, the events and the rows have to tell the same segments in the same order; the last
  // two are compared without words.
  EXPECT_EQ(events(), without_words(expected));
  EXPECT_EQ(rows(), without_words(expected));
  EXPECT_EQ(messages().back(), "4 segments");
}

TEST_F(SpeechOverStandin, AServerFailureIsRetryable) {
  audio(std::vector<int16_t>(16'000, 5));
  scenario({{"status", 503}});
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            StageError::retryable("speech recognition failed (HTTP 503 Service Unavailable)"));
}

TEST_F(SpeechOverStandin, ACancelDuringASlowReplyEndsPromptly) {
  audio(std::vector<int16_t>(16'000, 5));
  // The reply would take 20 seconds, far longer than the limit checked at the end, so a stage that
  // waited for it would fail the test.
  scenario({{"reply_delay_ms", 20'000}});
  // The server the stage will reuse: same model, same thread count, which
  // the stage takes from the processors this process may use (fewer than
  // the machine's under taskset).
  unsigned threads = platform::usable_processors();
  // Repeats the stage's own rule: at most 8 threads, and 4 when the count is unknown. With 16
  // usable processors this gives 8. Another count here would ask for a different server from the
  // one the stage uses.
  threads = threads == 0 ? 4 : std::min(threads, 8u);
  auto lease = manager_->ensure_server(
      {ai::ServerKind::whisper_server,
       {"-m", (dir_ / "data" / "models" / "whisper" / "ggml-base.bin").string(), "-t",
        std::to_string(threads)},
       "/",
       ai::ServerKey::none});
  ASSERT_TRUE(lease) << lease.error();
  // The address is copied before the lease is released, for the health request at the end.
  const std::string address = lease->address();
  lease->release();

  std::chrono::steady_clock::time_point cancelled_at;
  // Waits until the server has recorded a request, so the cancel arrives during the reply and not
  // before the call. The stop token ends the wait if the stage returns without sending one, so the
  // join cannot hang.
  std::jthread canceller([&](std::stop_token stop) {
    while (!stop.stop_requested() && recorded().empty()) std::this_thread::sleep_for(10ms);
    // The time is taken before the cancel is requested, so the measured span includes all of the
    // cancelling.
    cancelled_at = std::chrono::steady_clock::now();
    control_->request_cancel();
  });
  auto r = run();
  auto ended_at = std::chrono::steady_clock::now();
  canceller.request_stop();
  // The join has to come before cancelled_at is read, because the other thread writes it.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StageError::interrupted());
  EXPECT_LT(ended_at - cancelled_at, 6s);  // ten times a prompt stop; the reply takes 20 s
  // A cancelled piece leaves no rows behind.
  EXPECT_TRUE(rows().empty());
  // Exactly one request shows that the stage did not send the piece again after the cancel.
  ASSERT_EQ(recorded().size(), 1u);

  // Asks the address noted before the run, so a good answer shows that the cancel ended the
  // request and left the server running.
  auto health = net::new_http_client()->send({.url = address + "/"}, {});
  ASSERT_TRUE(health) << health.error().message;
  EXPECT_EQ(health->status, 200) << "the speech server stays up";
}

}  // namespace
}  // namespace quillory::pipeline
