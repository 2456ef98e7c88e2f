// The transcribe stage's caption path, storage and file, and the pure
// pieces of its speech path.
#include "pipeline/intake/transcribe.hpp"

#include <gtest/gtest.h>

#include "db/sqlite.hpp"
#include "media/transcript_file.hpp"
#include "media/wav.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"

namespace quillory::pipeline {
namespace transcribe_test {

using jobs::StageError;
using media::Segment;
using media::Word;

const std::filesystem::path kGolden = QUILLORY_PIPELINE_GOLDEN;

class TranscribeStage : public testing::MediaStageTest {
 protected:
  // Creates the job whose folder job_dir() names, so a test calls this before it writes captions
  // or audio. Options left at their default give a job without a language of its own.
  void start(records::JobOptions options = {}) {
    make_job("/videos/talk.mp4", records::SourceKind::file, std::move(options));
  }

  // Builds a new context for each call, so a test can run the stage several times on the same job
  // and folder, as ASecondRunReplacesTheRows and the case tables do.
  std::expected<void, StageError> run() {
    auto ctx = context(records::Stage::transcribe);
    return run_transcribe_stage(services(), *ctx);
  }

  // The job's stored rows, in insertion order (words are not stored).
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

  // Gives the recorded events an empty word list, the same form rows() returns, so one expected
  // list can be compared with both.
  std::vector<Segment> events() {
    std::vector<Segment> out;
    for (const auto& e : events_->of<jobs::TranscriptSegmentEvent>()) {
      EXPECT_EQ(e.job_id, job_.id);
      out.push_back({e.start_ms, e.end_ms, e.text, {}});
    }
    return out;
  }
};

TEST_F(TranscribeStage, HumanCaptionsMergeRepeatsAndMatchTheGoldenFile) {
  start({.language = "fr"});
  // Tags are dropped before texts are compared, so the first three cues count as one line: it
  // starts at 0, its end grows from 2000 to 4000, and the third cue's 3500 does not pull it back.
  // The two lines of the fourth cue are joined with a space. The last cue repeats the first text
  // but follows a different one, so it stays a segment of its own.
  testing::write_file(job_dir() / "subs.vtt",
                      "WEBVTT\n\n"
                      "00:00:00.000 --> 00:00:02.000\nCrème <b>brûlée</b>\n\n"
                      "00:00:01.500 --> 00:00:04.000\nCrème brûlée\n\n"
                      "00:00:03.000 --> 00:00:03.500\nCrème brûlée\n\n"  // an earlier end stays
                      "00:00:04.000 --> 00:00:05.000\nsays \"chef\"\nand leaves\n\n"
                      "00:00:05.000 --> 00:00:06.000\nCrème brûlée\n");
  ASSERT_TRUE(run());
  const std::vector<Segment> expected{{0, 4000, "Crème brûlée", {}},
                                      {4000, 5000, "says \"chef\" and leaves", {}},
                                      {5000, 6000, "Crème brûlée", {}}};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(rows(), expected);
  // Compared byte for byte, so layout, key order and the escaping of quotes and accents count, not
  // only the values.
  EXPECT_EQ(testing::read_file(job_dir() / "transcript.json"),
            testing::read_file(kGolden / "captions_transcript.json"));
  auto progress = events_->of<jobs::JobProgress>();
  ASSERT_FALSE(progress.empty());
  // The message counts segments after merging: three from five cues.
  EXPECT_EQ(progress.back().message, "3 segments");
}

TEST_F(TranscribeStage, AutomaticCaptionsKeepEachLineOnce) {
  start();
  // The empty subs.auto file marks the captions beside it as automatic, which the transcript
  // records as its source, "auto-captions".
  testing::write_file(job_dir() / "subs.auto", "");
  testing::write_file(job_dir() / "subs.vtt",
                      "WEBVTT\n\n"
                      "00:00:00.000 --> 00:00:01.000\nA\n\n"
                      "00:00:01.000 --> 00:00:02.500\nA\nB\n\n"
                      "00:00:02.500 --> 00:00:03.000\nB\n");
  ASSERT_TRUE(run());
  // The second cue still shows A above the new line B. A keeps the end of its own cue, 1000, and B
  // starts there; the third cue only repeats B and moves its end from 2500 to 3000.
  const std::vector<Segment> expected{{0, 1000, "A", {}}, {1000, 3000, "B", {}}};
  EXPECT_EQ(rows(), expected);
  EXPECT_EQ(events(), expected);
  auto file = media::load_transcript(job_dir());
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(*file, (media::Transcript{"auto-captions", std::nullopt, expected}));
}

// A link left on "detect automatically" takes the language of its captions'
// track (a job's own language is copied, as the golden file above shows).
TEST_F(TranscribeStage, CaptionsWithoutAJobLanguageGiveTheTracksLanguage) {
  start();
  // The line break after the code is not part of the language.
  testing::write_file(job_dir() / "subs.language", "ar\n");
  testing::write_file(job_dir() / "subs.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nمرحبا\n");
  ASSERT_TRUE(run());
  auto file = media::load_transcript(job_dir());
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->language, "ar");
}

TEST_F(TranscribeStage, ASecondRunReplacesTheRows) {
  start();
  testing::write_file(job_dir() / "subs.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nfirst\n");
  ASSERT_TRUE(run());
  testing::write_file(job_dir() / "subs.vtt", "WEBVTT\n\n00:02.000 --> 00:03.000\nsecond\n");
  // The second run has to clear the job's earlier rows; if it only inserted, "first" would still
  // be listed.
  ASSERT_TRUE(run());
  EXPECT_EQ(rows(), (std::vector<Segment>{{2000, 3000, "second", {}}}));
}

TEST_F(TranscribeStage, Failures) {
  struct Case {
    std::string name;
    std::optional<std::string> subs;  // none: no "subs.vtt"
    StageError error;
  };
  start();
  const std::string subs_path = (job_dir() / "subs.vtt").string();
  // The byte 0xff cannot occur in UTF-8, so the first case ends the stage instead of falling back
  // to speech. No model file is planted in this test, which is what makes the fallback of the
  // other two cases show up as kNoSpeechModel.
  for (const auto& c : std::vector<Case>{
           {"captions that are not UTF-8", std::string("WEBVTT\n\n00:00.000 --> 00:01.000\n\xff\n"),
            StageError::permanent("cannot read \"" + subs_path +
                                  "\": the text is not valid UTF-8")},
           // Captions without a cue and no captions at all both fall back to
           // speech, whose model is looked up first.
           {"captions without a cue", std::string("WEBVTT\n\n"),
            StageError::permanent(std::string(kNoSpeechModel))},
           {"no captions", std::nullopt, StageError::permanent(std::string(kNoSpeechModel))},
       }) {
    SCOPED_TRACE(c.name);
    // The cases share one job folder, so the captions of the case before must go. Removing a file
    // that is not there is no error.
    std::filesystem::remove(job_dir() / "subs.vtt");
    if (c.subs) testing::write_file(job_dir() / "subs.vtt", *c.subs);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(job_dir() / "transcript.json"));
  }
}

TEST_F(TranscribeStage, SpeechPathNeedsReadableAudio) {
  start();
  // The file only has to exist: without it the stage would stop at kNoSpeechModel, as in Failures,
  // and never report on the audio.
  testing::write_file(dir_ / "data" / "models" / "whisper" / "ggml-base.bin", "model");
  struct Case {
    std::string name;
    std::optional<std::string> wav;
    std::string error;
  };
  // The explicit length 12 keeps the zero bytes; a plain C string would end after "RIFF". The
  // cases get further one by one: no file, a wrong form type, the right type without a data chunk,
  // then a well-formed file with no samples.
  for (const auto& c : std::vector<Case>{
           {"no audio", std::nullopt,
            "audio.wav is missing: no file \"" + (job_dir() / "audio.wav").string() + "\""},
           {"not a WAV file", std::string("RIFF\0\0\0\0WAVX", 12), "not a WAV file"},
           {"no data chunk", std::string("RIFF\0\0\0\0WAVE", 12), "WAV file has no audio data"},
           {"header only", media::encode_wav({}), "The audio track is empty."},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(job_dir() / "audio.wav");
    if (c.wav) testing::write_file(job_dir() / "audio.wav", *c.wav);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StageError::permanent(c.error));
  }
}

TEST(TranscribeSpeech, ReplySegmentsOnTheVideosClock) {
  std::vector<WhisperSegment> reply{
      {"  Hello  ", 1.2345, 2.0, {{" Hel", 1.2345, 1.5}, {"  ", 1.5, 1.6}, {"lo ", 1.6, 2.0}}},
      {" \t\u00a0", 3.0, 4.0, {{"lost", 3.0, 4.0}}},
      {"Later", 0.0005, -0.0005, {}},
  };
  // Times are rounded to whole milliseconds, halves away from zero, before the offset is added:
  // 1.2345 s becomes 1235 and then 291260, and -0.0005 s becomes -1 and then 290024, where
  // rounding the sum would give 290025. Blank words are dropped and leave a gap, here from 291525
  // to 291625. A segment whose text is blank, a no-break space included, goes together with its
  // words. An end before its start is kept as it came.
  EXPECT_EQ(segments_from_whisper_reply(reply, 290'025),
            (std::vector<Segment>{
                {291'260, 292'025, "Hello", {{291'260, 291'525, "Hel"}, {291'625, 292'025, "lo"}}},
                {290'026, 290'024, "Later", {}}}));
}

TEST(TranscribeSpeech, StatusTextsAndLanguages) {
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
  // An ".en." in the model's file name overrides the job's language. The same letters in a folder
  // name do not count, and without a job language the answer is "auto".
  EXPECT_EQ(speech_language("/m/ggml-base.en.bin", "de"), "en");
  EXPECT_EQ(speech_language("/m.en./ggml-base.bin", "de"), "de");
  EXPECT_EQ(speech_language("/m/ggml-base.bin", std::nullopt), "auto");
}

}  // namespace transcribe_test
}  // namespace quillory::pipeline
