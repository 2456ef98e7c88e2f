// Which stored key goes with which provider: the address a key is bound to,
// and the rule for keys saved elsewhere and for entries without an address.
#include "ai/provider_keys.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"

namespace quillory::ai {
namespace {

// Checks which address a stored key is bound to and for which provider it is handed back. The
// configs built here all share the id "p", so in the key tests they compete for the same stored
// entry, and the address decides who gets the key.
ProviderConfig provider(ProviderKind kind, std::optional<std::string> base_url) {
  return {.id = "p", .kind = kind, .name = "P", .base_url = std::move(base_url), .model = "m"};
}

TEST(ProviderKeys, TheAddressIsKindSchemeHostPortAndPath) {
  struct Case {
    ProviderConfig provider;
    std::string_view address;
  };
  for (const auto& c : std::vector<Case>{
           {provider(ProviderKind::open_ai, std::nullopt), "open_ai https://api.openai.com:443/v1"},
           {provider(ProviderKind::anthropic, std::nullopt),
            "anthropic https://api.anthropic.com:443"},
           {provider(ProviderKind::open_ai, " https://GW.Example.com/v1/// "),
            "open_ai https://gw.example.com:443/v1"},
           {provider(ProviderKind::open_ai_compatible, "http://127.0.0.1:8080/v1?x=1"),
            "open_ai_compatible http://127.0.0.1:8080/v1"},
           {provider(ProviderKind::open_ai_compatible, "https://"), "open_ai_compatible https:"},
       }) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(provider_key_address(c.provider), c.address);
  }
  EXPECT_TRUE(same_key_address(provider(ProviderKind::open_ai, std::nullopt),
                               provider(ProviderKind::open_ai, "https://api.openai.com:443/v1/")));
  // The URLs are equal, so the kind alone keeps these two apart.
  EXPECT_FALSE(same_key_address(provider(ProviderKind::open_ai, "https://x.example/v1"),
                                provider(ProviderKind::anthropic, "https://x.example/v1")));
}

TEST(ProviderKeys, AKeyGoesOnlyToTheAddressItWasSavedFor) {
  testing::MemoryCredentialStore store;
  CredentialKeyStore keys(store);
  const ProviderConfig saved = provider(ProviderKind::open_ai, "https://gw.example.com/v1");
  // A key that was never stored is a success without a value, not an error.
  EXPECT_EQ(saved_provider_key(keys, saved).value(), std::nullopt);

  ASSERT_TRUE(store_provider_key(keys, saved, "sk-bound-0001"));
  EXPECT_EQ(saved_provider_key(keys, saved).value(), "sk-bound-0001");
  EXPECT_EQ(saved_provider_key(keys, provider(ProviderKind::open_ai, "https://GW.example.com/v1/"))
                .value(),
            "sk-bound-0001");
  // The providers differ from the saved one in port, scheme, path, the whole URL and kind, in that
  // order. A mismatch also gives an empty value, not an error.
  for (const auto& elsewhere :
       {provider(ProviderKind::open_ai, "https://gw.example.com:8443/v1"),
        provider(ProviderKind::open_ai, "http://gw.example.com/v1"),
        provider(ProviderKind::open_ai, "https://gw.example.com/v2"),
        provider(ProviderKind::open_ai, std::nullopt),
        provider(ProviderKind::open_ai_compatible, "https://gw.example.com/v1")}) {
    SCOPED_TRACE(provider_key_address(elsewhere));
    EXPECT_EQ(saved_provider_key(keys, elsewhere).value(), std::nullopt);
  }
}

TEST(ProviderKeys, AKeyWithoutAnAddressBelongsToTheSavedProviderOfItsId) {
  testing::MemoryCredentialStore store;
  // Written straight into the store to get a bare key with no address attached, which
  // store_provider_key is not used for here.
  store.entries["provider:p"] = "sk-earlier-version";
  CredentialKeyStore keys(store);
  EXPECT_EQ(saved_provider_key(keys, provider(ProviderKind::gemini, std::nullopt)).value(),
            "sk-earlier-version");
  EXPECT_EQ(store.entries.at("provider:p"), "sk-earlier-version");  // read, never rewritten
}

}  // namespace
}  // namespace quillory::ai
