/*
 * Maps models to places on disk and finds out which of them can be used. Nothing is cached: each
 * answer comes from file sizes and folder listings at the time of the call, so it can change
 * between two calls. Catalogue models are looked up by their exact paths and sizes, with the
 * user's selection tried before the best installed row. Files put there by hand are found by
 * extension and judged by name alone.
 */
#include "models/files.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "models/selection.hpp"
#include "util/unicode.hpp"

namespace quillory::models {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectorPrefix = "mmproj";

// The file name as UTF-8 text, empty when it is not valid UTF-8.
std::string file_name_text(const fs::path& path) {
  std::string name = path.filename().string();
  return util::unicode::is_valid_utf8(name) ? name : std::string();
}

bool is_projector_name(std::string_view name) { return name.starts_with(kProjectorPrefix); }

// Compares only the length; the contents are not read.
bool is_present(const fs::path& path, std::uint64_t size) {
  auto found = file_size_of(path);
  return found && *found == size;
}

// Entries directly inside `dir` whose extension is exactly `.ext`, in listing order.
std::optional<std::vector<fs::path>> list_with_extension(const fs::path& dir,
                                                         std::string_view ext) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    if (it->path().extension().string() == ext) found.push_back(it->path());
  }
  return found;
}

}  // namespace

fs::path models_dir(const fs::path& data_dir) { return data_dir / "models"; }

// Speech files lie together in one folder, while other models get a folder named by their id. That
// keeps catalogue language models out of loose_llm_model, which looks only directly inside "llm".
fs::path model_file_path(const fs::path& data_dir, const CatalogModel& model,
                         const ModelFile& file) {
  if (model.role == ModelRole::speech) return models_dir(data_dir) / "whisper" / file.file_name;
  return models_dir(data_dir) / "llm" / model.id / file.file_name;
}

// replace_extension drops the old extension, so it is put back in front of ".part": "a.gguf"
// becomes "a.gguf.part", and a bare "a" becomes "a.bin.part". A download resumes only if this
// gives the same name each time.
fs::path partial_file_path(const fs::path& final_path) {
  std::string ext = final_path.extension().string();
  if (ext.empty() || !util::unicode::is_valid_utf8(ext)) ext = ".bin";
  fs::path partial = final_path;
  partial.replace_extension(ext + ".part");
  return partial;
}

// A missing file and one whose size cannot be read both give no value; callers that add up sizes
// count that as 0.
std::optional<std::uint64_t> file_size_of(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// A row without files passes this test, which is why installed_model_files still checks that it
// found a main file.
bool is_model_installed(const fs::path& data_dir, const CatalogModel& model) {
  return std::ranges::all_of(model.files, [&](const ModelFile& file) {
    return is_present(model_file_path(data_dir, model, file), file.size_bytes);
  });
}

// Complete files are not included, since they no longer have a partial file.
std::uint64_t partial_bytes(const fs::path& data_dir, const CatalogModel& model) {
  std::uint64_t total = 0;
  for (const ModelFile& file : model.files) {
    total += file_size_of(partial_file_path(model_file_path(data_dir, model, file))).value_or(0);
  }
  return total;
}

std::optional<ModelFiles> installed_model_files(const fs::path& data_dir,
                                                const CatalogModel& model) {
  if (!is_model_installed(data_dir, model)) return std::nullopt;
  const ModelFile* main = nullptr;
  const ModelFile* projector = nullptr;
  for (const ModelFile& file : model.files) {
    // The projector is told by its name, so the order of the files in the row is free. The first
    // file of each kind wins.
    if (is_projector_name(file.file_name)) {
      if (projector == nullptr) projector = &file;
    } else if (main == nullptr) {
      main = &file;
    }
  }
  if (main == nullptr) return std::nullopt;
  ModelFiles files{model_file_path(data_dir, model, *main), std::nullopt};
  if (projector != nullptr) files.projector_path = model_file_path(data_dir, model, *projector);
  return files;
}

// A selection counts only if its id is known, its role matches and its files are complete;
// otherwise the search goes on as if nothing had been chosen. Speech has no selection here.
std::optional<ModelFiles> resolve_local_model(const fs::path& data_dir, ModelRole role,
                                              std::span<const CatalogModel> rows) {
  if (role != ModelRole::speech) {
    Selection selection = read_selection(data_dir);
    const std::optional<std::string>& chosen =
        role == ModelRole::writing ? selection.writing : selection.vision;
    if (chosen) {
      const CatalogModel* row = find_catalog_model(*chosen, rows);
      if (row != nullptr && row->role == role) {
        if (auto files = installed_model_files(data_dir, *row)) return files;
      }
    }
  }
  const CatalogModel* best = nullptr;
  for (const CatalogModel& row : rows) {
    if (row.role != role || !is_model_installed(data_dir, row)) continue;
    // With `>=` the later row wins equal quality; memory need plays no part. With Llama 8B (2) and
    // Qwen 7B (3) installed, Qwen is taken.
    if (best == nullptr || row.quality >= best->quality) best = &row;
  }
  if (best == nullptr) return std::nullopt;
  return installed_model_files(data_dir, *best);
}

// Lower is better: "ggml-large-v3-turbo-q5_0.bin" gives 1 and "ggml-base.bin" gives 4. An unknown
// name gets the largest value, so it is used only when nothing better is there.
std::uint64_t whisper_model_preference(const fs::path& path) {
  struct Rank {
    std::string_view word;
    std::uint64_t rank;
  };
  // "large-v3-turbo" is tested before "large-v3", which it contains.
  static constexpr Rank kRanks[] = {{"large-v3-turbo", 1}, {"large-v3", 0}, {"medium", 2},
                                    {"small", 3},          {"base", 4},     {"tiny", 5}};
  std::string name = file_name_text(path);
  for (const Rank& r : kRanks) {
    if (name.find(r.word) != std::string::npos) return r.rank;
  }
  return std::numeric_limits<std::uint64_t>::max();
}

std::optional<fs::path> best_whisper_model(const fs::path& data_dir) {
  auto files = list_with_extension(models_dir(data_dir) / "whisper", ".bin");
  if (!files || files->empty()) return std::nullopt;
  // The stable sort leaves files of equal rank in listing order, so the first one listed wins.
  std::ranges::stable_sort(*files, {},
                           [](const fs::path& p) { return whisper_model_preference(p); });
  return files->front();
}

std::optional<ModelFiles> loose_llm_model(const fs::path& data_dir) {
  auto files = list_with_extension(models_dir(data_dir) / "llm", ".gguf");
  if (!files) return std::nullopt;
  // Directory order is not fixed, so sorting by the raw path makes the choice repeatable.
  std::ranges::sort(*files,
                    [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  std::optional<fs::path> main;
  std::optional<fs::path> projector;
  for (const fs::path& file : *files) {
    // A name that is not valid UTF-8 reads as empty here and so counts as a main model.
    if (is_projector_name(file_name_text(file))) {
      if (!projector) projector = file;
    } else if (!main) {
      main = file;
    }
  }
  // A folder holding nothing but projectors gives no model.
  if (!main) return std::nullopt;
  return ModelFiles{*main, projector};
}

}  // namespace quillory::models
