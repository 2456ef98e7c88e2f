// Keys through the set-up's key store, against the real Secret Service that
// scripts/test starts for the test run: each set-up is a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ai/keys.hpp"
#include "pipeline/common/proc.hpp"
#include "platform/credentials.hpp"
#include "support/temp_dir.hpp"

namespace quillory::app {
namespace {

namespace fs = std::filesystem;

const fs::path kHost = APP_HOST;

TEST(AppKeys, AKeySavedThroughOneSetUpIsReadByTheNext) {
  quillory::testing::TempDir dir;
  const std::string data = (dir / "data").string();
  const std::string programs = dir.path().string();
  const std::string id = "app-" + std::to_string(getpid());
  auto host = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, {data, programs});
    auto out = pipeline::run_process({kHost, args, pipeline::CaptureStdout::yes}, {}, {});
    EXPECT_TRUE(out) << out.error().text();
    return out.value_or(pipeline::ProcessOutput{});
  };

  auto saved = host({"set-key", id, "sk-app-keyring-0001"});
  ASSERT_TRUE(saved.success) << saved.stderr_tail << " (is a Secret Service running?)";
  auto read = host({"get-key", id});
  EXPECT_TRUE(read.success) << read.stderr_tail;
  EXPECT_EQ(read.stdout_text, "sk-app-keyring-0001\n");
  EXPECT_EQ(quillory::testing::read_file(dir / "data" / "quillory.db").find("sk-app-keyring"),
            std::string::npos);

  EXPECT_TRUE(platform::new_secret_service_store("Quillory test")->remove(ai::key_account(id)));
}

}  // namespace
}  // namespace quillory::app
