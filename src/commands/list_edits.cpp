/*
 * Erases matches in place with std::erase_if, which moves later entries forward while it still
 * compares, so id must not view text inside the list.
 */
#include "commands/list_edits.hpp"

namespace quillory::commands {

void remove_brand_voice(std::vector<brand::BrandVoice>& voices, std::string_view id) {
  std::erase_if(voices, [id](const brand::BrandVoice& v) { return v.id == id; });
}

void remove_provider_config(std::vector<ai::ProviderConfig>& providers, std::string_view id) {
  std::erase_if(providers, [id](const ai::ProviderConfig& p) { return p.id == id; });
}

}  // namespace quillory::commands
