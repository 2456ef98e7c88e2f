#include "ai/keys.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"

namespace quillory::ai {
namespace {

using platform::CredentialError;

struct Keys {
  std::unique_ptr<testing::MemoryCredentialStore> store =
      std::make_unique<testing::MemoryCredentialStore>();
  CredentialKeyStore keys{*store};
};

TEST(KeyStore, MissingKeyIsNotCachedAndAsksAgain) {
  Keys k;
  EXPECT_EQ(k.keys.get("groq").value(), std::nullopt);
  EXPECT_EQ(k.keys.get("groq").value(), std::nullopt);
  EXPECT_EQ(k.store->reads, 2);
}

TEST(KeyStore, SetServesFromCacheUnderTheProviderAccount) {
  Keys k;
  ASSERT_TRUE(k.keys.set("groq", "gsk-1234567890"));
  EXPECT_EQ(k.store->entries.at("provider:groq"), "gsk-1234567890");
  EXPECT_EQ(k.keys.get("groq").value(), "gsk-1234567890");
  EXPECT_EQ(k.store->reads, 0);
}

TEST(KeyStore, FailedSetKeepsTheOldKey) {
  Keys k;
  ASSERT_TRUE(k.keys.set("a", "old-key-value"));
  k.store->fail_next = CredentialError{CredentialError::Kind::failed, "locked"};
  auto failed = k.keys.set("a", "new-key-value");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not save the API key: locked");
  EXPECT_EQ(k.keys.get("a").value(), "old-key-value");
}

TEST(KeyStore, ErrorSentences) {
  Keys k;
  k.store->fail_next = CredentialError{CredentialError::Kind::unavailable, "no bus"};
  EXPECT_EQ(k.keys.get("a").error(), "could not open the system credential store: no bus");
  k.store->fail_next = CredentialError{CredentialError::Kind::failed, "denied"};
  EXPECT_EQ(k.keys.get("a").error(), "could not read the API key: denied");
  k.store->fail_next = CredentialError{CredentialError::Kind::failed, "denied"};
  EXPECT_EQ(k.keys.remove("a").error(), "could not remove the API key: denied");
}

TEST(KeyStore, RemoveNeverStoredSucceedsAndLeavesCache) {
  Keys k;
  EXPECT_TRUE(k.keys.remove("never"));
  ASSERT_TRUE(k.keys.set("a", "k"));
  ASSERT_TRUE(k.keys.remove("a"));
  EXPECT_EQ(k.keys.get("a").value(), std::nullopt);
  EXPECT_EQ(k.keys.probe_key("a"), KeyPresence::unknown);
}

}  // namespace
}  // namespace quillory::ai
