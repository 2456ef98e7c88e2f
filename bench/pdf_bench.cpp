// Times the PDF export of long articles: 2,000 words of Latin text only,
// and 2,000 words mixing every script the export prints (Japanese,
// Chinese, Korean, Thai, Hindi, Arabic, Hebrew, Russian, Greek, English).
// Prints each time (best of five runs, fonts read afresh every run as an
// export does) with the file's size, and the size of a short English
// article's PDF. Words are counted as ICU counts them, so a Japanese
// sentence counts its words, not its spaces.
//
// Then one paragraph of 50,000 and of 200,000 characters, Latin and
// Japanese, each the best of three runs: line layout is meant to grow
// linearly with a paragraph's length, so the longer may take at most 4.5
// times the shorter.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/pdf/document.hpp"
#include "export/pdf/script_samples.hpp"
#include "util/unicode.hpp"

namespace {

using namespace quillory;
using nlohmann::json;

constexpr std::size_t kWords = 2000;
constexpr int kRuns = 5;
constexpr int kLongRuns = 3;
constexpr double kMaxGrowth = 4.5;  // of 4 times the characters

json text_node(std::string_view text) { return {{"type", "text"}, {"text", text}}; }
json block(std::string_view type, std::string_view text) {
  return {{"type", type}, {"content", json::array({text_node(text)})}};
}
json heading(std::string_view text) {
  json node = block("heading", text);
  node["attrs"] = {{"level", 2}};
  return node;
}

std::size_t words(std::string_view text) { return util::unicode::segment_words(text).size(); }

// Paragraphs from `next(i)` with a heading every eighth block, until the
// article holds kWords words.
template <class Next>
json article(Next next) {
  json content = json::array();
  std::size_t total = 0;
  for (std::size_t i = 0; total < kWords; ++i) {
    auto [head, text] = next(i);
    if (i % 8 == 0) content.push_back(heading(head));
    content.push_back(block("paragraph", text));
    total += words(text);
  }
  return {{"type", "doc"}, {"content", content}};
}

json latin_article() {
  return article([](std::size_t i) {
    return std::pair<std::string, std::string>(
        fmt::format("Part {} of the walkthrough", i / 8 + 1),
        fmt::format("Step {} opens the export settings, where the presenter checks the "
                    "resolution, the frame rate and the quality before saving the file. "
                    "The preview shows the result, and the timeline keeps every cut in order.",
                    i + 1));
  });
}

json mixed_article() {
  using exports::pdf::testing::kScriptSamples;
  return article([](std::size_t i) {
    const auto& sample = kScriptSamples[i % kScriptSamples.size()];
    return std::pair<std::string, std::string>(std::string(sample.title),
                                               std::string(sample.paragraphs[i / 10 % 2]));
  });
}

json short_article() {
  return {{"type", "doc"},
          {"content",
           {block("heading", "Exporting a video"),
            block("paragraph", "Open the export settings and pick the resolution."),
            block("paragraph",
                  "Check the quality, then press Save. The file appears beside "
                  "the project when the export is done.")}}};
}

// One paragraph of `chars` characters: the sentence repeated, cut at a
// character boundary.
json long_paragraph(std::string_view sentence, std::size_t chars) {
  std::u32string text;
  const std::u32string unit = util::unicode::decode(sentence);
  while (text.size() < chars) text += unit;
  text.resize(chars);
  return {{"type", "doc"},
          {"content", json::array({block("paragraph", util::unicode::encode(text))})}};
}

std::string render(const json& document) {
  auto pdf = exports::pdf::write_article_pdf(document, "Benchmark article", "", {}, "en",
                                             [](std::string_view) { return std::nullopt; });
  if (!pdf) {
    std::fprintf(stderr, "pdf failed: %s\n", pdf.error().c_str());
    std::exit(1);
  }
  return std::move(pdf->bytes);
}

// The best time of `runs` renders, in ms, and the file's size.
std::pair<double, std::size_t> best_render(const json& document, int runs) {
  double best = 1e300;
  std::size_t size = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    size = render(document).size();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return {best, size};
}

void time_article(std::string_view name, const json& document) {
  const auto [best, size] = best_render(document, kRuns);
  std::printf("%-28s %8.1f ms  %9zu bytes\n", std::string(name).c_str(), best, size);
}

// A paragraph of 50,000 and one of 200,000 characters; false when the
// longer took more than kMaxGrowth times the shorter.
bool time_growth(std::string_view name, std::string_view sentence) {
  const double short_ms = best_render(long_paragraph(sentence, 50'000), kLongRuns).first;
  const double long_ms = best_render(long_paragraph(sentence, 200'000), kLongRuns).first;
  const double growth = long_ms / short_ms;
  std::printf("%-28s %8.1f ms for 50,000 characters, %8.1f ms for 200,000: %.2f times (%s)\n",
              std::string(name).c_str(), short_ms, long_ms, growth,
              growth <= kMaxGrowth ? "within 4.5" : "over 4.5");
  return growth <= kMaxGrowth;
}

}  // namespace

int main() {
  time_article("latin, 2000 words", latin_article());
  time_article("mixed scripts, 2000 words", mixed_article());
  std::printf("%-28s %20zu bytes\n", "short English article", render(short_article()).size());
  const bool latin =
      time_growth("latin paragraph",
                  "The preview shows the result, and the timeline keeps every cut in order. ");
  const bool cjk =
      time_growth("japanese paragraph",
                  "書き出しの設定では、解像度と画質を確かめてから「保存」を押してください。");
  return latin && cjk ? 0 : 1;
}
