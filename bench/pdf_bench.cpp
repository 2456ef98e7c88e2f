// Times the PDF export of long articles: 2,000 words of Latin text only,
// and 2,000 words mixing every script the export prints (Japanese,
// Chinese, Korean, Thai, Hindi, Arabic, Hebrew, Russian, Greek, English).
// Prints each time (best of five runs, fonts read afresh every run as an
// export does) with the file's size, and the size of a short English
// article's PDF. Words are counted as ICU counts them, so a Japanese
// sentence counts its words, not its spaces.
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

std::string render(const json& document) {
  auto pdf = exports::pdf::write_article_pdf(document, "Benchmark article", "", {},
                                             [](std::string_view) { return std::nullopt; });
  if (!pdf) {
    std::fprintf(stderr, "pdf failed: %s\n", pdf.error().c_str());
    std::exit(1);
  }
  return std::move(pdf->bytes);
}

void time_article(std::string_view name, const json& document) {
  double best = 1e300;
  std::size_t size = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    size = render(document).size();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("%-28s %8.1f ms  %9zu bytes\n", std::string(name).c_str(), best, size);
}

}  // namespace

int main() {
  time_article("latin, 2000 words", latin_article());
  time_article("mixed scripts, 2000 words", mixed_article());
  std::printf("%-28s %20zu bytes\n", "short English article", render(short_article()).size());
  return 0;
}
