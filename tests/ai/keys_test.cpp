/*
 * Checks how provider keys are stored, cached and reported, against a credential store held in
 * memory. A set writes key and address as one JSON entry and fills the cache, so a later get needs
 * no read of the store. The store counts its reads and can be told to fail the next call, which
 * shows when the cache answers and which sentence a failure gives. A second key store on the same
 * entries plays the part of a new process.
 */
#include "ai/keys.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"

namespace quillory::ai {
namespace {

using platform::CredentialError;

constexpr std::string_view kAddress = "open_ai_compatible https://api.groq.com:443/openai/v1";

struct Keys {
  // Has to stay above keys, which is built from the object it points to.
  std::unique_ptr<testing::MemoryCredentialStore> store =
      std::make_unique<testing::MemoryCredentialStore>();
  CredentialKeyStore keys{*store};
};

TEST(KeyStore, MissingKeyIsNotCachedAndAsksAgain) {
  Keys k;
  EXPECT_EQ(k.keys.get("groq").value(), std::nullopt);
  EXPECT_EQ(k.keys.get("groq").value(), std::nullopt);
  // Both lookups reach the store, so a key added there later would be found.
  EXPECT_EQ(k.store->reads, 2);
}

TEST(KeyStore, SetKeepsTheAddressBesideTheKeyAndServesFromCache) {
  Keys k;
  ASSERT_TRUE(k.keys.set("groq", "gsk-1234567890", kAddress));
  EXPECT_EQ(k.store->entries.at("provider:groq"),
            R"({"address":"open_ai_compatible https://api.groq.com:443/openai/v1",)"
            R"("key":"gsk-1234567890"})");
  EXPECT_EQ(k.keys.get("groq").value(), (StoredKey{"gsk-1234567890", std::string(kAddress)}));
  EXPECT_EQ(k.store->reads, 0);
  // A fresh process reads the same entry back.
  CredentialKeyStore fresh(*k.store);
  EXPECT_EQ(fresh.get("groq").value(), (StoredKey{"gsk-1234567890", std::string(kAddress)}));
}

TEST(KeyStore, AnEntryOfAnEarlierVersionIsAKeyWithoutAnAddress) {
  // Only an object with exactly two strings, address and key, is read as a pair. Any other text is
  // the key as a whole: {"key":"k"} comes back with its braces, not as "k".
  for (std::string_view secret :
       {std::string_view("sk-bare-key-0001"), std::string_view(R"({"key":"k"})"),
        std::string_view(R"({"address":"a","key":"k","more":1})"),
        std::string_view(R"({"address":1,"key":"k"})"), std::string_view("{broken")}) {
    SCOPED_TRACE(secret);
    Keys k;
    k.store->entries["provider:old"] = std::string(secret);
    EXPECT_EQ(k.keys.get("old").value(), (StoredKey{std::string(secret), std::nullopt}));
  }
}

TEST(KeyStore, FailedSetKeepsTheOldKey) {
  Keys k;
  ASSERT_TRUE(k.keys.set("a", "old-key-value", kAddress));
  // Armed after the first set, so that one succeeds and the second fails.
  k.store->fail_next = CredentialError{CredentialError::Kind::failed, "locked"};
  auto failed = k.keys.set("a", "new-key-value", kAddress);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not save the API key: locked");
  // The cache must change only once the write has succeeded, or this would return the new key
  // although the store refused it.
  EXPECT_EQ(k.keys.get("a").value()->key, "old-key-value");
}

TEST(KeyStore, ErrorSentences) {
  Keys k;
  // The kind picks the sentence: unavailable speaks of opening the store, while failed names the
  // operation that was asked for.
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
  ASSERT_TRUE(k.keys.set("a", "k", kAddress));
  // Has to clear the cached key as well as the entry, or the next get would still return "k".
  ASSERT_TRUE(k.keys.remove("a"));
  EXPECT_EQ(k.keys.get("a").value(), std::nullopt);
}

}  // namespace
}  // namespace quillory::ai
