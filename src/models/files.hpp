// Where model files lie in the data folder, which catalogue models are
// installed, and which files a local server loads for a role.
//
// Layout under data_dir/"models": "whisper" holds speech model files directly;
// "llm" holds one folder per writing or vision model, named by its id, and
// may hold loose ".gguf" files placed there by hand. A file being downloaded
// lies beside its final place under its partial name (see
// partial_file_path). A catalogue file is present when its final path has
// exactly the catalogue size; a model is installed when all its files are.
//
// Every function reads the file system afresh and takes no lock; a folder
// that cannot be listed or a size that cannot be read counts as absent.
// Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "models/catalog.hpp"

namespace quillory::models {

// What a local server loads for a model.
struct ModelFiles {
  std::filesystem::path model_path;
  std::optional<std::filesystem::path> projector_path;  // multimodal projector, if any

  bool operator==(const ModelFiles&) const = default;
};

std::filesystem::path models_dir(const std::filesystem::path& data_dir);

// Final path: models/whisper/<file> for speech, models/llm/<id>/<file> else.
std::filesystem::path model_file_path(const std::filesystem::path& data_dir,
                                      const CatalogModel& model, const ModelFile& file);

// The final path with its extension followed by ".part" ("x.gguf" →
// "x.gguf.part"); a name without an extension, or whose extension is not
// valid UTF-8, takes "bin" ("x" → "x.bin.part").
std::filesystem::path partial_file_path(const std::filesystem::path& final_path);

// The file's size, or none when it cannot be read (missing, a folder, …).
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path);

bool is_model_installed(const std::filesystem::path& data_dir, const CatalogModel& model);

// Sum of the sizes of the model's partial files that exist.
std::uint64_t partial_bytes(const std::filesystem::path& data_dir, const CatalogModel& model);

// The installed model's files: the first file not named "mmproj…" and the
// first one that is. None when not installed or without such a model file.
std::optional<ModelFiles> installed_model_files(const std::filesystem::path& data_dir,
                                                const CatalogModel& model);

// The files jobs use for `role`: for writing and vision the selected model
// when it is an installed row of that role, else the installed row of the
// role with the highest quality (a later row wins ties); none when no row of
// the role is installed.
std::optional<ModelFiles> resolve_local_model(const std::filesystem::path& data_dir, ModelRole role,
                                              std::span<const CatalogModel> rows = catalog());

// Preference of a speech model file by its name, lower is better:
// "large-v3-turbo" 1, "large-v3" 0, "medium" 2, "small" 3, "base" 4,
// "tiny" 5, anything else the largest value.
std::uint64_t whisper_model_preference(const std::filesystem::path& path);

// The ".bin" file of models/whisper with the best preference (the listing
// order breaks ties); none when there is none.
std::optional<std::filesystem::path> best_whisper_model(const std::filesystem::path& data_dir);

// Loose ".gguf" files directly in models/llm, in byte order of their names:
// the first not named "mmproj…" with the first that is; none without a model.
std::optional<ModelFiles> loose_llm_model(const std::filesystem::path& data_dir);

}  // namespace quillory::models
