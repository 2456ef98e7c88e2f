/*
 * Both lookups run against the stored data folder and pass through one conversion into the
 * client's own file type, so an empty result stays empty for the caller.
 */
#include "models/installed.hpp"

#include "models/files.hpp"

namespace quillory::models {
namespace {

std::optional<ai::LocalModelFiles> convert(const std::optional<ModelFiles>& files) {
  if (!files) return std::nullopt;
  return ai::LocalModelFiles{files->model_path, files->projector_path};
}

}  // namespace

std::optional<ai::LocalModelFiles> InstalledModels::resolve_local_model(ai::LocalModelRole role) {
  // A role other than vision is looked up as writing.
  return convert(models::resolve_local_model(
      data_dir_, role == ai::LocalModelRole::vision ? ModelRole::vision : ModelRole::writing));
}

std::optional<ai::LocalModelFiles> InstalledModels::list_llm_models() {
  return convert(loose_llm_model(data_dir_));
}

}  // namespace quillory::models
