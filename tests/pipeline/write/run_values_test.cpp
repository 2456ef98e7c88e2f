// What a thorough write run reads from the job folder and the values it
// computes once: inputs and their errors, the article's length, the words
// of a section and the excerpt budget for local models.
#include "pipeline/write/run_values.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "media/frames_file.hpp"
#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "models/catalog.hpp"
#include "models/files.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "support/temp_dir.hpp"

namespace quillory::pipeline {
namespace run_values_test {

namespace fs = std::filesystem;
using jobs::StageError;

constexpr std::string_view kOutline = R"({"title":"T","summary":"","sections":[
  {"id":"s1","heading":"One","key_points":["a"],"start_ms":0,"end_ms":1000,"frame_ids":["f1"]},
  {"id":"s2","heading":"Two","key_points":["b"],"start_ms":1000,"end_ms":2000,"frame_ids":["f1"]}
],"focus_keyword":"","secondary_keywords":[],"angle":"","source":"model"})";

// Puts a complete, valid set of inputs into a job folder of its own for each test. A test then
// breaks or removes single files and reads again.
class ReadInputsTest : public ::testing::Test {
 protected:
  ReadInputsTest() {
    quillory::testing::write_file(dir_ / "outline.json", kOutline);
    // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(media::save_transcript(dir_.path(), {"whisper", "en", {{0, 900, "Hello.", {}}}}));
    EXPECT_TRUE(media::save_frames(dir_.path(), {{.id = "f1", .timestamp_ms = 500}}));
    media::SourceInfo source;
    source.title = "Quillory Tour";
    EXPECT_TRUE(media::save_source_info(dir_.path(), source));
  }
  std::expected<WriteInputs, StageError> read(
      records::ContentType type = records::ContentType::seo) {
    return read_write_inputs(dir_.path(), type);
  }
  quillory::testing::TempDir dir_;
};

TEST_F(ReadInputsTest, AllFour) {
  auto inputs = read();
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(inputs->outline.sections.size(), 2u);
  // The second section still has f1 although the first one names it too: seo keeps frame ids,
  // unlike the talk formats below.
  EXPECT_EQ(inputs->outline.sections[1].frame_ids, std::vector<std::string>{"f1"});
  EXPECT_EQ(inputs->frames.size(), 1u);
  EXPECT_EQ(inputs->segments.size(), 1u);
  EXPECT_EQ(inputs->video_title, "Quillory Tour");
}

TEST_F(ReadInputsTest, OptionalFilesAndTalkFormats) {
  // An unreadable frames.json and a missing source.json do not end the stage; they give no frames
  // and an empty title. For podcasts and interviews the sections also lose their frame ids,
  // although the outline on disk still names f1.
  quillory::testing::write_file(dir_ / "frames.json", "[");
  fs::remove(dir_ / "source.json");
  for (auto type : {records::ContentType::podcast, records::ContentType::interview}) {
    auto inputs = read(type);
    ASSERT_TRUE(inputs.has_value());
    EXPECT_TRUE(inputs->frames.empty());
    EXPECT_EQ(inputs->video_title, "");
    for (const auto& section : inputs->outline.sections) EXPECT_TRUE(section.frame_ids.empty());
  }
}

TEST_F(ReadInputsTest, RequiredFilesEndTheStage) {
  const std::string outline = (dir_ / "outline.json").string();
  const std::string transcript = (dir_ / "transcript.json").string();
  struct Case {
    std::string name;
    std::string file;
    std::optional<std::string> bytes;  // none: removed
    std::string error;
  };
  // Each replacement covers the four characters of "s2" with its quotes, so the JSON stays valid
  // and only the id itself can be at fault.
  std::string repeated(kOutline);
  repeated.replace(repeated.find("\"s2\""), 4, "\"s1\"");
  std::string escaping(kOutline);
  escaping.replace(escaping.find("\"s2\""), 4, "\"../x\"");
  const Case cases[] = {
      {"no outline", "outline.json", std::nullopt, fmt::format("no file \"{}\"", outline)},
      {"outline and more", "outline.json", std::string(kOutline) + "x",
       "trailing characters at line 4 column 74"},
      {"repeated id", "outline.json", repeated,
       "outline.json: the section id \"s1\" appears twice"},
      {"no transcript", "transcript.json", std::nullopt, fmt::format("no file \"{}\"", transcript)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are restored before each row, because the row before may have removed or
    // overwritten one of them and its error would then hide this row's.
    quillory::testing::write_file(dir_ / "outline.json", kOutline);
    EXPECT_TRUE(media::save_transcript(dir_.path(), {"whisper", "en", {{0, 900, "Hello.", {}}}}));
    if (c.bytes) {
      quillory::testing::write_file(dir_ / c.file, *c.bytes);
    } else {
      fs::remove(dir_ / c.file);
    }
    auto inputs = read();
    ASSERT_FALSE(inputs.has_value());
    // Reading the same files again would fail the same way, so the error is permanent rather than
    // one to retry.
    EXPECT_EQ(inputs.error().kind(), StageError::Kind::permanent);
    EXPECT_EQ(inputs.error().text(), c.error);
  }
  // An id that could leave the folder of section files is refused by the reader.
  quillory::testing::write_file(dir_ / "outline.json", escaping);
  auto inputs = read();
  ASSERT_FALSE(inputs.has_value());
  EXPECT_EQ(inputs.error().kind(), StageError::Kind::permanent);
  // Only the id is looked for, not the full wording as in the rows above.
  EXPECT_NE(inputs.error().text().find("../x"), std::string::npos);
}

TEST(RunValues, TargetAndWordsPerSection) {
  struct Case {
    std::string name;
    std::optional<uint32_t> target;
    records::ArticleFormat format;
    std::size_t sections;
    uint32_t t, per_section;
  };
  // The targets 100 and 10,000 are held to 300 and 6,000. The last column agrees with (t - 300) /
  // sections, held between 60 and 500: (6,000 - 300) / 20 = 285 and (600 - 300) / 4 = 75, while
  // (2,500 - 300) / 2 = 1,100 is cut to 500 and (300 - 300) / 3 = 0 is raised to 60. No sections
  // counts as one: 300.
  const Case cases[] = {
      {"target 100", 100, records::ArticleFormat::long_form, 3, 300, 60},
      {"target 10000", 10000, records::ArticleFormat::long_form, 20, 6000, 285},
      {"summary, 4 sections", std::nullopt, records::ArticleFormat::summary, 4, 600, 75},
      {"long form, 2 sections", std::nullopt, records::ArticleFormat::long_form, 2, 2500, 500},
      {"bullets, 10 sections", std::nullopt, records::ArticleFormat::bullets, 10, 900, 60},
      {"no sections divides by 1", std::nullopt, records::ArticleFormat::summary, 0, 600, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::JobOptions options;
    // Without a target, the format decides the length; in the first two rows the given target is
    // what counts.
    options.target_words = c.target;
    options.format = c.format;
    const uint32_t t = article_target_words(options);
    EXPECT_EQ(t, c.t);
    EXPECT_EQ(words_per_section(t, c.sections), c.per_section);
  }
}

// The excerpt budget with the first catalogue writing model installed as
// sparse files, on a computer sized for the wanted context.
TEST(RunValues, TranscriptBudget) {
  quillory::testing::TempDir data;
  const models::CatalogModel* model = nullptr;
  // Takes the first writing model in catalogue order, so the test does not depend on a model's
  // name.
  for (const auto& row : models::catalog()) {
    if (row.role == models::ModelRole::writing) {
      model = &row;
      break;
    }
  }
  // The rows below dereference model, so a catalogue without a writing model must stop the test
  // here.
  ASSERT_NE(model, nullptr);
  constexpr double kGiB = 1024.0 * 1024 * 1024;
  // Whole GiB of memory that make the file that share of it.
  auto memory_for = [&](double share) {
    // Divides the file size by the wanted share and rounds to whole GiB. A file of 4.4 GiB at 0.55
    // gives 8 GiB. The rounding shifts the real share slightly, so the shares in the table are
    // approximate.
    return static_cast<uint64_t>(
        std::round(static_cast<double>(model->files[0].size_bytes) / share / kGiB) * kGiB);
  };

  struct Case {
    std::string name;
    records::AiMode mode;
    std::string write_route;
    bool installed;
    double share;  // model file / memory: 0.55 gives context 6144, 0.9 gives 4096
    uint64_t budget;
  };
  // 4500 is the budget whenever writing does not reach an installed local model: in cloud mode
  // even with a local route, with a cloud route in hybrid mode, or with nothing installed.
  // Otherwise the smaller context leaves the smaller budget, 600 against 1758.
  const Case cases[] = {
      {"cloud, whatever the routing", records::AiMode::cloud, "local", true, 0.9, 4500},
      {"local model of context 6144", records::AiMode::local, "local", true, 0.55, 1758},
      {"local model of context 4096", records::AiMode::hybrid, "local", true, 0.9, 600},
      {"writing on a cloud provider", records::AiMode::hybrid, "openai", true, 0.9, 4500},
      {"no local writing model", records::AiMode::local, "local", false, 0.9, 4500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from the row before would otherwise make the model look installed in the last row.
    fs::remove_all(models::models_dir(data.path()));
    if (c.installed) {
      // All files of the model are created, each at its catalogue size, even though memory_for
      // looks at the first one alone.
      for (const auto& f : model->files) {
        const fs::path path = models::model_file_path(data.path(), *model, f);
        fs::create_directories(path.parent_path());
        quillory::testing::write_file(path, "");
        fs::resize_file(path, f.size_bytes);  // sparse: nothing is written
      }
    }
    records::JobOptions options;
    options.ai_mode = c.mode;
    EXPECT_EQ(
        transcript_budget(options, {{"write", c.write_route}}, data.path(), memory_for(c.share)),
        c.budget);
  }
  // Routing without "write" sends nothing to the local model.
  records::JobOptions local;
  local.ai_mode = records::AiMode::local;
  // A single byte of memory would suit no model, but the value does not matter here: with no
  // "write" route the budget stays at 4500.
  EXPECT_EQ(transcript_budget(local, {}, data.path(), 1), 4500u);
}

}  // namespace run_values_test
}  // namespace quillory::pipeline
