#include "util/order.hpp"

#include <array>
#include <bit>
#include <string_view>

#include "util/unicode.hpp"

namespace quillory::util {
namespace {

// Maps the bits of a double onto a signed integer whose order is totalOrder:
// negative values have their magnitude bits flipped so larger magnitudes
// sort lower.
int64_t total_order_key(double value) {
  auto bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// The last component when it is an ordinary name, by the rules of the
// platform's paths: empty and "." components are skipped, ".." is none.
std::string_view file_name_of(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto cut = path.rfind('/');
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (last == "..") return {};
    if (!last.empty() && last != ".") return last;
    path = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
  }
  return {};
}

bool starts_with_mmproj(const std::filesystem::path& file) {
  std::string_view name = file_name_of(file.native());
  return unicode::is_valid_utf8(name) && name.starts_with("mmproj");
}

}  // namespace

std::strong_ordering total_order(double a, double b) {
  return total_order_key(a) <=> total_order_key(b);
}

void sort_texts(std::vector<std::string>& texts) {
  // std::string's < compares as unsigned bytes, so this is byte order.
  std::stable_sort(texts.begin(), texts.end());
}

void sort_unique_texts(std::vector<std::string>& texts) {
  sort_texts(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

void sort_by_found_length_desc(std::vector<std::pair<std::string, std::string>>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

uint64_t whisper_model_rank(const std::filesystem::path& path) {
  std::string_view name = file_name_of(path.native());
  if (!unicode::is_valid_utf8(name)) name = {};
  if (name.find("large-v3-turbo") != std::string_view::npos) return 1;
  struct Size {
    std::string_view text;
    uint64_t rank;
  };
  constexpr std::array<Size, 5> kSizes = {
      {{"large-v3", 0}, {"medium", 2}, {"small", 3}, {"base", 4}, {"tiny", 5}}};
  for (const auto& size : kSizes) {
    if (name.find(size.text) != std::string_view::npos) return size.rank;
  }
  return kUnrankedSpeechModel;
}

void sort_speech_models(std::vector<std::filesystem::path>& files) {
  stable_sort_by(files, [](const std::filesystem::path& p) { return whisper_model_rank(p); });
}

LanguageModelFiles choose_language_model_files(std::vector<std::filesystem::path> files) {
  std::stable_sort(files.begin(), files.end());
  LanguageModelFiles out;
  for (auto& file : files) {
    auto& slot = starts_with_mmproj(file) ? out.projector : out.model;
    if (!slot) slot = std::move(file);
  }
  return out;
}

}  // namespace quillory::util
