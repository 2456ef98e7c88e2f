// The material of a section drafted in this run: its word target and system
// prompt, its frames, the section before it, its excerpt and screen texts.
#include "pipeline/write/section_prep.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompts/system_prompt.hpp"

namespace quillory::pipeline {
namespace section_prep_test {

// n words "w".
std::string words(int n) {
  return fmt::format("{}", fmt::join(std::vector<std::string_view>(n, "w"), " "));
}

// The first section names its frames out of time order, along with an id, "gone", that no frame
// has; the second names none. f2 carries neither caption nor text, and f3 is in no section's list,
// so only its time can bring it in.
WriteInputs two_sections() {
  WriteInputs inputs;
  inputs.outline.sections = {
      {"s1", "Getting started", {"Install", "Sign in"}, 5'000, 60'000, {"f2", "gone", "f1"}},
      {"s2", "Exporting", {"Pick a format"}, 60'000, 120'000, {}},
  };
  inputs.frames = {
      {.id = "f1", .timestamp_ms = 10'000, .caption = "The installer.", .visible_text = "Setup"},
      {.id = "f2", .timestamp_ms = 20'000},
      {.id = "f3", .timestamp_ms = 130'000, .caption = "Last.", .visible_text = "Done"},
  };
  return inputs;
}

RunValues run_values(uint32_t words_per_section) {
  RunValues run;
  run.target_words = 2500;
  run.words_per_section = words_per_section;
  // Ten segments of 450 words fill this budget exactly, which the excerpt test relies on.
  run.transcript_budget = 4500;
  return run;
}

// The expected targets fit twice the spoken words, or 90 for silence, held to the per-section
// allowance: 70 words give 140, 400 would give 800 but stop at 300, and silence drops to 60 where
// the allowance is 60.
TEST(PrepareSection, WordTargetAndItsSystemPrompt) {
  struct Case {
    std::string name;
    int spoken;
    uint32_t per_section, words;
  };
  const Case cases[] = {
      {"no spoken words", 0, 500, 90},
      {"no spoken words, small allowance", 0, 60, 60},
      {"400 spoken words", 400, 300, 300},
      {"70 spoken words", 70, 500, 140},
  };
  const records::JobOptions options;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteInputs inputs = two_sections();
    if (c.spoken > 0) inputs.segments = {{70'000, 80'000, words(c.spoken), {}}};
    auto material = prepare_section(options, inputs, run_values(c.per_section), 1);
    ASSERT_TRUE(material.has_value());
    EXPECT_EQ(material->section_words, c.words);
    // 2500 repeats target_words from run_values, so the two must change together.
    EXPECT_EQ(
        material->system_prompt,
        prompts::render_system_prompt(prompts::system_prompt_input(options, false, c.words, 2500))
            .value());
  }
}

TEST(PrepareSection, FramesAndEntries) {
  const WriteInputs inputs = two_sections();
  auto first = prepare_section({}, inputs, run_values(300), 0);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->frames.size(), 2u);
  // Frames follow the order of the outline's ids, f2 before f1, and the id without a frame is
  // dropped without an error.
  EXPECT_EQ(first->frames[0], inputs.frames[1]);
  EXPECT_EQ(first->frames[1], inputs.frames[0]);
  // A frame with no caption gets one made from its time, 20000 ms as 0:20, and absent text becomes
  // an empty string.
  EXPECT_EQ(
      first->frame_entries.dump(),
      R"([{"caption":"video frame at 0:20","id":"f2","timestamp_ms":20000,"visible_text":""},)"
      R"({"caption":"The installer.","id":"f1","timestamp_ms":10000,"visible_text":"Setup"}])");

  auto second = prepare_section({}, inputs, run_values(300), 1);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->frames.empty());
  EXPECT_EQ(second->frame_entries.dump(), "[]");
}

TEST(PrepareSection, ExcerptAndScreenWindow) {
  WriteInputs inputs = two_sections();
  // s2's window is [50000, 130000): twenty segments of 450 words, 9000 in all.
  for (int i = 0; i < 20; ++i) {
    inputs.segments.push_back({50'000 + i * 4'000, 54'000 + i * 4'000, words(450), {}});
  }
  inputs.segments.push_back({130'000, 131'000, "at the window's end", {}});
  auto material = prepare_section({}, inputs, run_values(500), 1);
  ASSERT_TRUE(material.has_value());
  std::string expected;
  // 9000 words against a budget of 4500 leave every second segment, from 50000 and 58000 up to
  // 122000, so the excerpt still spans the window instead of stopping halfway.
  for (int i = 0; i < 20; i += 2) {
    expected +=
        (expected.empty() ? "" : "\n") + fmt::format("[{}] {}", 50'000 + i * 4'000, words(450));
  }
  EXPECT_EQ(material->excerpt, expected);
  // The frame at the window's end is on screen; the segment starting there is not said.
  EXPECT_EQ(material->screen_text, "Done");
  EXPECT_EQ(material->screen_lines, "- Last. [text on screen: Done]");

  // The first section's window begins at 0, not 5000 − 10000.
  inputs.segments = {{0, 1000, "right at the start", {}}, {70'000, 71'000, "far after", {}}};
  // The window reaches 10000 ms past the section's end at 60000 and excludes its own end, so the
  // segment starting at exactly 70000 stays out.
  material = prepare_section({}, inputs, run_values(500), 0);
  ASSERT_TRUE(material.has_value());
  EXPECT_EQ(material->excerpt, "[0] right at the start");
  EXPECT_EQ(material->screen_text, "Setup");
}

}  // namespace section_prep_test
}  // namespace quillory::pipeline
