#include "util/order.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillory::util {
namespace {

struct Frame {
  std::string id;
  int64_t timestamp_ms = 0;
  double sharpness = 0;
  std::optional<double> usefulness;
};

std::vector<const Frame*> refs(const std::vector<Frame>& frames) {
  std::vector<const Frame*> out;
  for (const auto& f : frames) out.push_back(&f);
  return out;
}

std::vector<std::string> ids(const std::vector<const Frame*>& frames) {
  std::vector<std::string> out;
  for (const auto* f : frames) out.push_back(f->id);
  return out;
}

TEST(TotalOrder, FixedPlaceForEveryReal) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Ascending under totalOrder.
  const std::array<double, 9> ascending = {
      -kNaN, -kInf, -1.5, -std::numeric_limits<double>::denorm_min(), -0.0, 0.0, 1.0, kInf, kNaN};
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << i << " vs " << j);
      EXPECT_EQ(total_order(ascending[i], ascending[j]), i <=> j);
    }
  }
  EXPECT_EQ(usefulness_key(std::nullopt), 0.5);
  EXPECT_EQ(usefulness_key(0.25), 0.25);
}

TEST(StableSorts, EqualKeysKeepInputOrderAndTextsByBytes) {
  struct Section {
    int64_t start_ms;
    char tag;
  };
  std::vector<Section> sections = {{500, 'a'}, {-1, 'b'}, {500, 'c'}, {0, 'd'}, {500, 'e'}};
  stable_sort_by(sections, [](const Section& s) { return s.start_ms; });
  std::string order;
  for (const auto& s : sections) order += s.tag;
  EXPECT_EQ(order, "bdace");

  std::vector<std::string> words = {"b", "\xC3\xA9", "B", "ab", "a", "Zed", "b", "en-US", "en"};
  sort_texts(words);
  EXPECT_EQ(words,
            (std::vector<std::string>{"B", "Zed", "a", "ab", "b", "b", "en", "en-US", "\xC3\xA9"}));
  sort_unique_texts(words);
  EXPECT_EQ(words,
            (std::vector<std::string>{"B", "Zed", "a", "ab", "b", "en", "en-US", "\xC3\xA9"}));

  std::vector<std::pair<std::string, std::string>> pairs = {
      {"ab", "1"}, {"abcd", "2"}, {"xy", "3"}, {"a", "4"}};
  sort_by_found_length_desc(pairs);
  EXPECT_EQ(pairs.front().first, "abcd");
  EXPECT_EQ(pairs.back().first, "a");
}

TEST(WhisperModelRank, PreferenceOrderWhateverTheListing) {
  struct Case {
    std::string_view path;
    uint64_t rank;
  };
  for (const auto& c : std::to_array<Case>({
           {"/m/whisper/ggml-large-v3.bin", 0},
           {"/m/whisper/ggml-large-v3-turbo.bin", 1},
           {"ggml-medium.en.bin", 2},
           {"small-base.bin", 3},
           {"ggml-base.bin", 4},
           {"tiny.bin", 5},
           {"ggml-Small.bin", kUnrankedSpeechModel},
           {"/m/large-v3/other.bin", kUnrankedSpeechModel},
           {"/m/whisper/tiny.bin/", 5},
           {"/m/tiny/..", kUnrankedSpeechModel},
           {"", kUnrankedSpeechModel},
           {"tiny-\xFF.bin", kUnrankedSpeechModel},
       })) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(whisper_model_rank(std::filesystem::path(std::string(c.path))), c.rank);
  }
  std::vector<std::filesystem::path> files = {"x.bin",     "tiny.bin",          "base.bin",
                                              "small.bin", "medium.bin",        "large-v3.bin",
                                              "other.bin", "large-v3-turbo.bin"};
  sort_speech_models(files);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"large-v3.bin", "large-v3-turbo.bin",
                                                       "medium.bin", "small.bin", "base.bin",
                                                       "tiny.bin", "x.bin", "other.bin"}));
}

TEST(LanguageModelFiles, ModelAndProjectorWhateverTheirByteOrder) {
  auto both = choose_language_model_files({"/llm/zeta.gguf", "/llm/mmproj-zeta.gguf"});
  EXPECT_EQ(both.model, std::filesystem::path("/llm/zeta.gguf"));
  EXPECT_EQ(both.projector, std::filesystem::path("/llm/mmproj-zeta.gguf"));
  auto first_by_path = choose_language_model_files({"/llm/b.gguf", "/llm/a.gguf", "/llm/mmproj"});
  EXPECT_EQ(first_by_path.model, std::filesystem::path("/llm/a.gguf"));
  auto only_projector = choose_language_model_files({"/llm/mmproj-x.gguf"});
  EXPECT_FALSE(only_projector.model);
  EXPECT_TRUE(only_projector.projector);
  auto short_name = choose_language_model_files({"/llm/mmpro"});
  EXPECT_EQ(short_name.model, std::filesystem::path("/llm/mmpro"));
}

TEST(FastSectionFrames, UsefulnessThenDistanceFromMidpoint) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Section 0..1000, midpoint 500.
  std::vector<Frame> frames = {
      {"far", 900, 0, 0.5},  {"absent", 450, 0, std::nullopt}, {"one", 100, 0, 1.0},
      {"nan", 950, 0, kNaN}, {"neg_zero", 500, 0, -0.0},       {"pos_zero", 520, 0, 0.0},
  };
  EXPECT_EQ(ids(pick_fast_section_frames(refs(frames), 0, 1000, 2)),
            (std::vector<std::string>{"one", "nan"}));
  // nan, one, absent (0.5 at 50 ms), far (0.5 at 400 ms), +0.0, -0.0.
  EXPECT_EQ(ids(pick_fast_section_frames(refs(frames), 0, 1000, 6)),
            (std::vector<std::string>{"one", "absent", "neg_zero", "pos_zero", "far", "nan"}));
  EXPECT_EQ(ids(pick_fast_section_frames(refs(frames), 0, 1000, 5)),
            (std::vector<std::string>{"one", "absent", "pos_zero", "far", "nan"}));
  EXPECT_TRUE(pick_fast_section_frames(refs(frames), 0, 1000, 0).empty());

  // Midpoint truncates toward zero: (-3 + 0) / 2 is -1, so -1 is nearer than -2.
  std::vector<Frame> ties = {{"m2", -2, 0, std::nullopt}, {"m1", -1, 0, std::nullopt}};
  EXPECT_EQ(ids(pick_fast_section_frames(refs(ties), -3, 0, 1)), (std::vector<std::string>{"m1"}));
}

TEST(FramesByRule, GreedyWithMinimumGap) {
  // Span 1000 and k 2: gap 250.
  std::vector<Frame> frames = {
      {"a", 500, 1.0, 0.9}, {"b", 700, 9.0, 0.9},          {"c", 750, 0.5, 0.9},
      {"d", 100, 0.0, 0.2}, {"e", 600, 2.0, std::nullopt},
  };
  // Sorted: b (0.9, 9.0), a, c, e, d. b picked; a is 200 away (< 250) so skipped; c is 50
  // away; e 100; d 600 -> picked.
  EXPECT_EQ(pick_frames_by_rule(refs(frames), 0, 1000, 2), (std::vector<std::string>{"d", "b"}));
  EXPECT_TRUE(pick_frames_by_rule(refs(frames), 0, 1000, 0).empty());

  // Exactly one gap away may be picked.
  std::vector<Frame> exact = {{"x", 0, 2.0, 1.0}, {"y", 250, 1.0, 1.0}, {"z", 100, 0.0, 1.0}};
  EXPECT_EQ(pick_frames_by_rule(refs(exact), 0, 1000, 2), (std::vector<std::string>{"x", "y"}));

  // A span shorter than 2 * k gives gap 0: nothing is skipped for closeness.
  std::vector<Frame> close = {{"p", 5, 3.0, 1.0}, {"q", 5, 2.0, 1.0}, {"r", 4, 1.0, 1.0}};
  EXPECT_EQ(pick_frames_by_rule(refs(close), 0, 5, 3), (std::vector<std::string>{"r", "p", "q"}));

  // Absent usefulness ties with 0.5 and falls to sharpness.
  std::vector<Frame> tie = {{"half", 0, 1.0, 0.5}, {"none", 900, 2.0, std::nullopt}};
  EXPECT_EQ(pick_frames_by_rule(refs(tie), 0, 1000, 1), (std::vector<std::string>{"none"}));
}

}  // namespace
}  // namespace quillory::util
