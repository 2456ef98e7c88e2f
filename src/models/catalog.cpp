/*
 * Holds the table of downloadable models and answers questions about it: lookup by id, the best
 * row for a role and an amount of memory, total size, and download address. Each row points at a
 * static array with its files, so the spans and row pointers handed out stay valid for the whole
 * run. Memory flows one way: the system's byte count is rounded to whole GiB, and that number is
 * compared with each row's need. The file sizes are more than display data, since the download and
 * the installed check both compare them with the length on disk.
 */
#include "models/catalog.hpp"

#include <cmath>

#include "platform/sysinfo.hpp"

namespace quillory::models {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Speech files of all rows share one folder, so their file names must differ from row to row. A
// changed size makes a copy already on disk count as not installed.
constexpr ModelFile kWhisperBase[] = {
    {"ggml-base.bin", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", 147'951'465}};
constexpr ModelFile kWhisperSmall[] = {
    {"ggml-small.bin", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", 487'601'967}};
constexpr ModelFile kWhisperTurbo[] = {
    {"ggml-large-v3-turbo-q5_0.bin",
     "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin", 574'041'195}};
constexpr ModelFile kQwen3b[] = {
    {"Qwen2.5-3B-Instruct-Q4_K_M.gguf",
     "/bartowski/Qwen2.5-3B-Instruct-GGUF/resolve/main/Qwen2.5-3B-Instruct-Q4_K_M.gguf",
     1'929'903'264}};
constexpr ModelFile kLlama8b[] = {{"Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf",
                                   "/bartowski/Meta-Llama-3.1-8B-Instruct-GGUF/resolve/main/"
                                   "Meta-Llama-3.1-8B-Instruct-Q4_K_M.gguf",
                                   4'920'739'232}};
constexpr ModelFile kQwen7b[] = {
    {"Qwen2.5-7B-Instruct-Q4_K_M.gguf",
     "/bartowski/Qwen2.5-7B-Instruct-GGUF/resolve/main/Qwen2.5-7B-Instruct-Q4_K_M.gguf",
     4'683'074'240}};
constexpr ModelFile kQwen14b[] = {
    {"Qwen2.5-14B-Instruct-Q4_K_M.gguf",
     "/bartowski/Qwen2.5-14B-Instruct-GGUF/resolve/main/Qwen2.5-14B-Instruct-Q4_K_M.gguf",
     8'988'110'976}};
constexpr ModelFile kQwen32b[] = {
    {"Qwen2.5-32B-Instruct-Q4_K_M.gguf",
     "/bartowski/Qwen2.5-32B-Instruct-GGUF/resolve/main/Qwen2.5-32B-Instruct-Q4_K_M.gguf",
     19'851'336'576}};
// The "mmproj" start of the second name is what marks it as the projector when the installed files
// are looked up; its place in the array does not matter there.
constexpr ModelFile kGemma4b[] = {
    {"gemma-3-4b-it-Q4_K_M.gguf",
     "/ggml-org/gemma-3-4b-it-GGUF/resolve/main/gemma-3-4b-it-Q4_K_M.gguf", 2'489'757'856},
    {"mmproj-model-f16.gguf", "/ggml-org/gemma-3-4b-it-GGUF/resolve/main/mmproj-model-f16.gguf",
     851'251'104}};
constexpr ModelFile kQwenVl7b[] = {
    {"Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf",
     "/ggml-org/Qwen2.5-VL-7B-Instruct-GGUF/resolve/main/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf",
     4'683'072'032},
    {"mmproj-Qwen2.5-VL-7B-Instruct-Q8_0.gguf",
     "/ggml-org/Qwen2.5-VL-7B-Instruct-GGUF/resolve/main/mmproj-Qwen2.5-VL-7B-Instruct-Q8_0.gguf",
     853'119'712}};

// Row order has an effect beyond display: when two rows of a role tie on quality and memory need,
// the later one is recommended.
constexpr CatalogModel kCatalog[] = {
    {"whisper-base", "Whisper Base", "Fast and light. Fine for clear speech in English.",
     kWhisperBase, 2, 2, ModelRole::speech},
    {"whisper-small", "Whisper Small", "More accurate, especially for accents and other languages.",
     kWhisperSmall, 4, 3, ModelRole::speech},
    {"whisper-large-v3-turbo", "Whisper Large v3 Turbo",
     "Best accuracy for its size, in many languages. Recommended.", kWhisperTurbo, 6, 5,
     ModelRole::speech},
    {"qwen2.5-3b-instruct", "Qwen 2.5 3B",
     "Small and quick, for computers with little memory. Drafts need more editing.", kQwen3b, 6, 1,
     ModelRole::writing},
    {"llama-3.1-8b-instruct", "Llama 3.1 8B",
     "A well-known all-rounder. Good English, average at following long instructions.", kLlama8b, 8,
     2, ModelRole::writing},
    {"qwen2.5-7b-instruct", "Qwen 2.5 7B",
     "Follows detailed writing instructions well and handles many languages.", kQwen7b, 8, 3,
     ModelRole::writing},
    {"qwen2.5-14b-instruct", "Qwen 2.5 14B",
     "The best free writer that fits a 16 GB computer. Noticeably closer to ChatGPT quality.",
     kQwen14b, 16, 4, ModelRole::writing},
    {"qwen2.5-32b-instruct", "Qwen 2.5 32B",
     "Best local quality. Needs a powerful computer (32 GB memory or more) and is slower.",
     kQwen32b, 32, 5, ModelRole::writing},
    {"gemma-3-4b-it", "Gemma 3 4B (vision)",
     "Small and fast. Describes screenshots well enough to pick the right images.", kGemma4b, 8, 3,
     ModelRole::vision},
    {"qwen2.5-vl-7b-instruct", "Qwen 2.5 VL 7B (vision)",
     "Reads on-screen text and interfaces much better. Recommended for screen recordings.",
     kQwenVl7b, 12, 4, ModelRole::vision},
};

}  // namespace

std::string_view role_log_name(ModelRole role) {
  switch (role) {
    case ModelRole::speech: return "Speech";
    case ModelRole::writing: return "Writing";
    case ModelRole::vision: return "Vision";
  }
  // Reached only by a value outside the enumerators, which gets empty text.
  return "";
}

// For gemma-3-4b-it this is 2'489'757'856 + 851'251'104 = 3'341'008'960 bytes.
std::uint64_t CatalogModel::size_bytes() const {
  std::uint64_t total = 0;
  for (const ModelFile& file : files) total += file.size_bytes;
  return total;
}

std::span<const CatalogModel> catalog() { return kCatalog; }

// The pointer leads into `rows`, so a caller passing its own rows must keep them alive while using
// it.
const CatalogModel* find_catalog_model(std::string_view id, std::span<const CatalogModel> rows) {
  for (const CatalogModel& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// One pass that keeps the best row so far. Writing with 8 GB: the 3B row (quality 1) gives way to
// Llama (2), then to Qwen 7B (3); the 14B and 32B rows need 16 and 32 and are skipped.
const CatalogModel* recommended_model(ModelRole role, std::uint64_t memory_gb,
                                      std::span<const CatalogModel> rows) {
  const CatalogModel* best = nullptr;
  for (const CatalogModel& row : rows) {
    if (row.role != role || row.min_ram_gb > memory_gb) continue;
    // The `<=` lets a later row replace an equal one; `<` would keep the earlier.
    if (best == nullptr || row.quality > best->quality ||
        (row.quality == best->quality && row.min_ram_gb <= best->min_ram_gb)) {
      best = &row;
    }
  }
  return best;
}

// Divides in floating point because integer division would cut 15.6 GiB down to 15, and the rows
// that need 16 would no longer fit.
std::uint64_t memory_gb_from_bytes(std::uint64_t bytes) {
  // Any byte count fits below 2^64 GiB, so only the rounding matters.
  return static_cast<std::uint64_t>(
      std::round(static_cast<double>(bytes) / static_cast<double>(kGiB)));
}

// With an unknown size the result 0 is below the need of each built-in row, so no model is
// recommended.
std::uint64_t memory_gb(const platform::SystemInfo& system) {
  auto bytes = system.total_memory_bytes();
  return bytes ? memory_gb_from_bytes(*bytes) : 0;
}

// `url_path` brings its own leading "/", so trailing slashes of the hub are dropped first to avoid
// a double one.
std::string model_file_url(std::string_view hub, const ModelFile& file) {
  while (hub.ends_with('/')) hub.remove_suffix(1);
  std::string url(hub);
  url += file.url_path;
  return url;
}

}  // namespace quillory::models
