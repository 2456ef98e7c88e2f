/*
 * Checks that API keys are written to the credential store and remembered in memory, with a
 * MemoryCredentialStore in place of the system's. The tests also reach into that store directly,
 * to see what was written, to plant a key and to make a call fail.
 */
#include "export/target_secrets.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"

namespace quillory::exports {
namespace {

using platform::CredentialError;

TEST(TargetSecrets, StoredUnderTheTargetsAccountAndCached) {
  quillory::testing::MemoryCredentialStore store;
  TargetSecrets secrets(store);
  EXPECT_EQ(secrets.get("abc").value(), std::nullopt);
  ASSERT_TRUE(secrets.set("abc", "s3cret"));
  EXPECT_EQ(store.entries.at("wp-abc"), "s3cret");

  // Taken just before the call, so the comparison covers this one get and nothing done earlier.
  int reads = store.reads;
  EXPECT_EQ(secrets.get("abc").value(), "s3cret");
  EXPECT_EQ(store.reads, reads);  // from the cache

  ASSERT_TRUE(secrets.remove("abc"));
  EXPECT_FALSE(store.entries.contains("wp-abc"));
  EXPECT_EQ(secrets.get("abc").value(), std::nullopt);
  EXPECT_TRUE(secrets.remove("never-stored"));

  // Planted straight in the store under an id not used before, so the cache cannot answer and get
  // has to read.
  store.entries["wp-other"] = "from an earlier run";
  EXPECT_EQ(secrets.get("other").value(), "from an earlier run");
}

TEST(TargetSecrets, StoreFailuresAreInternalAndKeepTheCache) {
  quillory::testing::MemoryCredentialStore store;
  TargetSecrets secrets(store);
  ASSERT_TRUE(secrets.set("t", "old"));

  store.fail_next = CredentialError{CredentialError::Kind::failed, "locked"};
  EXPECT_EQ(secrets.set("t", "new").error(),
            AppError::internal("could not save the API key: locked"));
  // The cache may change only once the store has accepted the write; otherwise a key that was not
  // saved would come back here.
  EXPECT_EQ(secrets.get("t").value(), "old");

  store.fail_next = CredentialError{CredentialError::Kind::failed, "denied"};
  EXPECT_EQ(secrets.remove("t").error(),
            AppError::internal("could not remove the API key: denied"));
  EXPECT_EQ(secrets.get("t").value(), "old");

  // "u" was never set, so get must go to the store. The kind of failure picks the sentence:
  // unavailable says the store could not be opened, failed says the key could not be read.
  store.fail_next = CredentialError{CredentialError::Kind::unavailable, "no service"};
  EXPECT_EQ(secrets.get("u").error(),
            AppError::internal("could not open the system credential store: no service"));
  store.fail_next = CredentialError{CredentialError::Kind::failed, "broken"};
  EXPECT_EQ(secrets.get("u").error(), AppError::internal("could not read the API key: broken"));
}

}  // namespace
}  // namespace quillory::exports
