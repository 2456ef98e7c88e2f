// The list edits the delete commands share: every entry whose id equals the
// given one byte for byte is removed, the rest keep their order; nothing
// matching leaves the list unchanged. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "ai/config.hpp"
#include "brand/voice.hpp"

namespace quillory::commands {

void remove_brand_voice(std::vector<brand::BrandVoice>& voices, std::string_view id);
void remove_provider_config(std::vector<ai::ProviderConfig>& providers, std::string_view id);

}  // namespace quillory::commands
