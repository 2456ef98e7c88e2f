// Against the real Secret Service that scripts/test starts for the test run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

#include "ai/keys.hpp"
#include "platform/credentials.hpp"

#ifndef KEYRING_PROBE
#error "KEYRING_PROBE must name the helper program"
#endif

namespace quillory::ai {
namespace {

// Runs the probe program with argv (no shell) and returns its stdout.
std::string run_probe(std::vector<std::string> args, int* status) {
  // out[0] is the end to read from and out[1] the end to write to. The child's stdout becomes the
  // write end.
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv;
    // execv wants pointers to writable characters, so the name is copied into a string. The list
    // only borrows from prog and args, which stay alive up to the call.
    std::string prog = KEYRING_PROBE;
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output that the
    // child inherited from the test process.
    _exit(127);
  }
  // The parent has to close its copy of the write end, or the read loop would never see the end of
  // the output.
  close(out[1]);
  std::string text;
  std::array<char, 256> buf;
  ssize_t n;
  while ((n = read(out[0], buf.data(), buf.size())) > 0) text.append(buf.data(), n);
  close(out[0]);
  // Waits only after reading everything: a child blocked on a full pipe would never exit. The
  // status is the raw wait status, hence WEXITSTATUS at the caller.
  waitpid(pid, status, 0);
  return text;
}

TEST(Keyring, RoundTripAcrossProcesses) {
  auto store = platform::new_secret_service_store("Quillory test");
  CredentialKeyStore keys(*store);
  // The process id keeps runs that share one keyring from touching each other's entry.
  const std::string id = "it-" + std::to_string(getpid());
  ASSERT_TRUE(keys.set(id, "sk-real-keyring-0001", "open_ai https://a.example:443/v1"))
      << "is a Secret Service running?";
  int status = 0;
  EXPECT_EQ(run_probe({"get", id}, &status),
            "sk-real-keyring-0001\topen_ai https://a.example:443/v1");
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(run_probe({"set", id, "sk-changed-0002", "gemini https://b.example:443"}, &status), "");
  // A new key store, because the first one may still answer with the key it set itself.
  auto fresh_store = platform::new_secret_service_store("Quillory test");
  CredentialKeyStore fresh(*fresh_store);
  EXPECT_EQ(fresh.get(id).value(), (StoredKey{"sk-changed-0002", "gemini https://b.example:443"}));

  // A bare key, as an earlier version stored it, reads back without an address.
  ASSERT_TRUE(fresh_store->write(key_account(id), "sk-bare-0003"));
  auto other_store = platform::new_secret_service_store("Quillory test");
  EXPECT_EQ(CredentialKeyStore(*other_store).get(id).value(),
            (StoredKey{"sk-bare-0003", std::nullopt}));

  ASSERT_TRUE(fresh.remove(id));
  EXPECT_EQ(run_probe({"get", id}, &status), "<none>");
  // Removing an entry that is already gone counts as success.
  EXPECT_TRUE(fresh.remove(id));
}

}  // namespace
}  // namespace quillory::ai
