// The local model client's view of the installed models (ai::LocalModels),
// answered from the data folder afresh on every call, so a model downloaded,
// removed or selected a moment ago counts at once. Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "ai/local_server.hpp"

namespace quillory::models {

class InstalledModels final : public ai::LocalModels {
 public:
  explicit InstalledModels(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  std::optional<ai::LocalModelFiles> resolve_local_model(ai::LocalModelRole role) override;
  std::optional<ai::LocalModelFiles> list_llm_models() override;

 private:
  const std::filesystem::path data_dir_;
};

}  // namespace quillory::models
