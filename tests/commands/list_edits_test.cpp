/*
 * Checks that both removals edit the caller's vector in place and drop every match, not just the
 * first, while an id that matches nothing, the empty string included, leaves the list as it was.
 */
#include "commands/list_edits.hpp"

#include <gtest/gtest.h>

namespace quillory::commands {
namespace {

std::vector<std::string> ids(const std::vector<brand::BrandVoice>& voices) {
  std::vector<std::string> out;
  for (const auto& v : voices) out.push_back(v.id);
  return out;
}

TEST(ListEditsTest, EveryEntryWithTheIdGoesAndTheRestKeepTheirOrder) {
  std::vector<brand::BrandVoice> voices = {{.id = "a"}, {.id = "b"}, {.id = "a"}, {.id = "c"}};
  remove_brand_voice(voices, "a");
  EXPECT_EQ(ids(voices), (std::vector<std::string>{"b", "c"}));
  remove_brand_voice(voices, "B");  // byte for byte: no case folding
  remove_brand_voice(voices, "");
  EXPECT_EQ(ids(voices), (std::vector<std::string>{"b", "c"}));

  std::vector<ai::ProviderConfig> providers = {{.id = "x"}, {.id = "y"}, {.id = "x"}};
  remove_provider_config(providers, "x");
  // Stopping at the first "x" would leave two entries; the assert also guards the index below.
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0].id, "y");
}

}  // namespace
}  // namespace quillory::commands
