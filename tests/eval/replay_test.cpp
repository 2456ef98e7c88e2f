/*
 * Checks replay, which runs the text passes and length limits again over a stored job and writes
 * article.replayed.json and outline.replayed.json beside the originals. One test covers the
 * section limit as plain arithmetic; the rest call replay_write on the folder that store_project
 * fills. The numbers there depend on each other: paragraph lengths, speech and chapter times are
 * chosen so that the word target decides which paragraphs stay and the times decide which chapter
 * joins the outline. A change to the stored job therefore moves the expected counts and headings.
 */
#include "eval/replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "media/frames_file.hpp"
#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "support/temp_dir.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using quillory::testing::read_file;
using quillory::testing::write_file;

// The rows fit one rule: the budget is the target less 300, divided by the sections and held
// between 60 and 500, and the limit is twice the spoken words, at least 90 and at most the budget.
// So 100 spoken words give 200 under a budget of 275, while 400 give 275. With a budget of 60 the
// floor of 90 gives way. Targets of 0 and 299 check that the unsigned subtraction does not wrap.
TEST(ReplayLimits, BudgetFloorAndSpokenWords) {
  // The low 32 bits are all zero, so a count cut to 32 bits would read as no speech and give 90
  // instead of 500.
  constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t target;
    std::size_t sections;
    std::uint64_t spoken_words;
    std::uint32_t limit;
  };
  const Case cases[] = {
      // 2500 over 8 sections: budget 275, floor 90.
      {2500, 8, 30, 90},
      {2500, 8, 45, 90},
      {2500, 8, 100, 200},
      {2500, 8, 400, 275},
      // At most 300 words leave the least budget, 60, whatever the sections.
      {300, 1, 1000, 60},
      {300, 8, 1000, 60},
      {0, 0, 1000, 60},
      {0, 3, 10, 60},
      {299, 2, 0, 60},
      // A large budget is held at 500; little speech still gets the floor.
      {100000, 2, 1000, 500},
      {100000, 2, 10, 90},
      {100000, 2, kHuge, 500},
      {kMax, 1, kMax, 500},
      // No sections divide by one.
      {2500, 0, 1000, 500},
      {2500, 0, 150, 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replay_section_limit(c.target, c.sections, c.spoken_words), c.limit)
        << c.target << " words, " << c.sections << " sections, " << c.spoken_words << " spoken";
  }
}

// `count` made-up words that no other call repeats, so that no repeat
// filter removes a paragraph built of them.
std::string fresh_words(std::size_t count) {
  static constexpr const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "ti", "po", "se"};
  static std::size_t next = 0;
  std::string text;
  // The counter's four base-8 digits pick the syllables, lowest first: 0 gives "kakakaka" and 9
  // gives "lolokaka". That makes 8 * 8 * 8 * 8 = 4096 words before they come round, and one stored
  // project uses 470.
  for (std::size_t i = 0; i < count; ++i, ++next) {
    std::string word = std::string(kSyllables[next % 8]) + kSyllables[next / 8 % 8] +
                       kSyllables[next / 64 % 8] + kSyllables[next / 512 % 8];
    if (i % 10 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text += word;
    text += (i % 10 == 9) ? ". " : " ";
  }
  // Drops the space after the last word. The count must be above 0, as pop_back on an empty string
  // is undefined; with a multiple of ten the text ends in a full stop.
  text.pop_back();
  return text;
}

writing::ArticleSection section_of(std::string id, std::int64_t start, std::int64_t end,
                                   std::size_t paragraphs) {
  writing::ArticleSection section{
      .id = id, .heading = "Part " + id, .start_ms = start, .end_ms = end};
  for (std::size_t i = 0; i < paragraphs; ++i)
    section.blocks.emplace_back(writing::Paragraph{fresh_words(30)});
  return section;
}

std::size_t paragraphs_of(const writing::ArticleSection& section) {
  return static_cast<std::size_t>(std::ranges::count_if(
      section.blocks,
      [](const writing::Block& b) { return std::holds_alternative<writing::Paragraph>(b); }));
}

// A job folder as a finished run leaves it, with the files replay reads.
void store_project(const fs::path& project) {
  writing::Article article{
      .title = "Trimming clips",
      .language = "en",
      .summary = "Acme Studio trims long clips in a few seconds flat. In this video we show how.",
      .intro = "Acme Studio trims long clips in a few seconds flat. Open the media bin first."};
  // At 30 words a paragraph, the first section holds 180 words and the second 90.
  article.sections = {section_of("s1", 0, 60'000, 6), section_of("s2", 60'000, 120'000, 3)};
  article.faq = {{.question = "Is it quick?", .answer = "Yes, always. Watch the video to see it."}};
  write_file(project / "article.json", writing::article_to_json(article));

  const std::vector<media::FrameRecord> frames = {
      {.id = "f00005000", .timestamp_ms = 5000, .path = "frames/f00005000.jpg", .dhash = "0"}};
  write_file(project / "frames.json", media::frame_records_to_json(frames));
  media::Transcript transcript{.source = "whisper"};
  // Each segment lies inside one section's time span, so each section has 100 spoken words. At a
  // target of 2500 the budget for two sections is 500 and the limit 200, which leaves the first
  // section's 180 words whole.
  transcript.segments = {{.start_ms = 1000, .end_ms = 30'000, .text = fresh_words(100)},
                         {.start_ms = 61'000, .end_ms = 90'000, .text = fresh_words(100)}};
  write_file(project / "transcript.json", media::serialize_transcript(transcript));

  // The first chapter ends at 25 s, before the outline begins at 30 s, so it is missing there and
  // gets added, with the spaces round its title trimmed. The second, 40 s to 80 s, falls within
  // "Earlier" and is not added.
  const media::SourceInfo source{
      .title = "Acme Studio Review | Full Walkthrough",
      .chapters = {{.start_ms = 0, .end_ms = 25'000, .title = " Installing the app "},
                   {.start_ms = 40'000, .end_ms = 80'000, .title = "Covered already"}}};
  write_file(project / "source.json", media::source_info_to_json(source));
  // Out of time order: the replayed outline comes back sorted.
  const writing::Outline outline{
      .title = "Trimming clips",
      .sections = {{.id = "s2", .heading = "Later", .start_ms = 90'000, .end_ms = 150'000},
                   {.id = "s1", .heading = "Earlier", .start_ms = 30'000, .end_ms = 90'000}}};
  write_file(project / "outline.json", writing::outline_to_json(outline));
}

class Replay : public ::testing::Test {
 protected:
  Replay() { store_project(project_); }

  std::map<fs::path, std::string> stored_files() const {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(project_))
      if (entry.is_regular_file()) files[entry.path()] = read_file(entry.path());
    return files;
  }

  writing::Article replayed() const {
    return writing::parse_article(read_file(project_ / "article.replayed.json")).value();
  }

  quillory::testing::TempDir dir_;
  fs::path project_ = dir_ / "job";
  fs::path article_out_ = project_ / "article.replayed.json";
  fs::path outline_out_ = project_ / "outline.replayed.json";
};

TEST_F(Replay, WritesBesideTheStoredFilesWhichStayAsTheyWere) {
  const auto before = stored_files();
  auto written = replay_write(project_, 2500);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, article_out_.string());
  EXPECT_EQ(stored_files().size(), before.size() + 2);
  for (const auto& [path, bytes] : before) EXPECT_EQ(read_file(path), bytes) << path;

  const writing::Article article = replayed();
  // Reading the result and writing it again must give the same bytes, so the replayed file is in
  // the writer's own form.
  EXPECT_EQ(read_file(article_out_), writing::article_to_json(article));
  EXPECT_EQ(article.summary, "Acme Studio trims long clips in a few seconds flat.");
  EXPECT_EQ(article.intro, "Open the media bin first.");
  EXPECT_EQ(article.faq.at(0).answer, "Yes, always.");
  ASSERT_EQ(article.sections.size(), 2u);
  EXPECT_EQ(paragraphs_of(article.sections[0]), 6u);

  // The missing chapter joins the outline without an id (so the outline
  // reader would refuse it), everything in time order.
  const auto outline = nlohmann::json::parse(read_file(outline_out_));
  std::vector<std::string> headings;
  for (const auto& section : outline.at("sections")) headings.push_back(section.at("heading"));
  EXPECT_EQ(headings, (std::vector<std::string>{"Installing the app", "Earlier", "Later"}));
  EXPECT_EQ(outline["sections"][0]["id"], "");
}

TEST_F(Replay, TheWordTargetSetsEachSectionsLength) {
  // 300 words: a limit of 60, so two 30-word paragraphs of each section stay.
  ASSERT_TRUE(replay_write(project_, 300));
  const writing::Article article = replayed();
  ASSERT_EQ(article.sections.size(), 2u);
  EXPECT_EQ(paragraphs_of(article.sections[0]), 2u);
  EXPECT_EQ(paragraphs_of(article.sections[1]), 2u);
}

TEST_F(Replay, OptionalFilesOnlyDecideTheOutline) {
  write_file(project_ / "outline.json", "{");
  ASSERT_TRUE(replay_write(project_, 2500));
  EXPECT_FALSE(fs::exists(outline_out_));

  // Removed so that the check below proves the second run wrote the article. This time the missing
  // source.json keeps the outline from being written.
  fs::remove(article_out_);
  write_file(project_ / "outline.json", writing::outline_to_json({.title = "T"}));
  fs::remove(project_ / "source.json");
  ASSERT_TRUE(replay_write(project_, 2500));
  EXPECT_TRUE(fs::exists(article_out_));
  EXPECT_FALSE(fs::exists(outline_out_));
}

// Zero sections must not stop the run or divide by zero; the summary still loses its sentence
// about the video.
TEST_F(Replay, AnArticleWithoutSectionsStillGetsItsTextPasses) {
  write_file(project_ / "article.json",
             writing::article_to_json(
                 {.title = "T", .language = "en", .summary = "Fast cuts. In this video we cut."}));
  ASSERT_TRUE(replay_write(project_, 2500));
  EXPECT_EQ(replayed().summary, "Fast cuts.");
  EXPECT_TRUE(replayed().sections.empty());
}

TEST_F(Replay, AFailingRequiredFileWritesNothing) {
  const std::string not_an_article = "[]";
  const std::string article_error =
      "article.json: " + writing::parse_article(not_an_article).error().text();
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::string error;  // exact, or a prefix when it ends with "…"
  };
  const Case cases[] = {
      {"no frames", [](const fs::path& p) { fs::remove(p / "frames.json"); },
       "frames.json: No such file or directory"},
      {"article read first",
       [](const fs::path& p) {
         // With both files gone the error names the article, which pins the reading order: article
         // before frames.
         fs::remove(p / "frames.json");
         fs::remove(p / "article.json");
       },
       "article.json: No such file or directory"},
      {"not an article", [&](const fs::path& p) { write_file(p / "article.json", not_an_article); },
       article_error},
      {"broken transcript", [](const fs::path& p) { write_file(p / "transcript.json", "{"); },
       "transcript.json: …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case spoils a folder of its own, so damage from one cannot reach the next.
    const fs::path project = dir_ / c.what;
    store_project(project);
    c.spoil(project);
    auto written = replay_write(project, 2500);
    ASSERT_FALSE(written);
    if (c.error.ends_with("…")) {
      // The ellipsis is three bytes in UTF-8, so cutting three leaves the prefix "transcript.json:
      // ". The rest is the JSON parser's wording, checked only for naming a line.
      EXPECT_TRUE(written.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << written.error();
      EXPECT_NE(written.error().find(" at line "), std::string::npos) << written.error();
    } else {
      EXPECT_EQ(written.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(project / "article.replayed.json"));
    EXPECT_FALSE(fs::exists(project / "outline.replayed.json"));
  }
}

TEST_F(Replay, AnUnwritableResultGivesTheReasonAlone) {
  // A folder in the result's place makes opening it for writing fail, whoever runs the test.
  // Unlike a failed read, the error carries no file name, and the outline must not be written once
  // the article has failed.
  fs::create_directory(article_out_);
  auto written = replay_write(project_, 2500);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_FALSE(fs::exists(outline_out_));
}

}  // namespace
}  // namespace quillory::eval
