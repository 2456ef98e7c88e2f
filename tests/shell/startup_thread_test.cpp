// The start-up thread: the stack it gets, a thread that cannot be made and
// work that fails on it.
#include "shell/startup_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <stdexcept>
#include <thread>

namespace quillory::shell {
namespace {

TEST(StartupThread, RunsTheWorkOnItsOwnThreadWithTheStackAskedFor) {
  const auto caller = std::this_thread::get_id();
  auto seen = run_on_startup_thread<std::size_t>(kStartupStackBytes, [&] {
    EXPECT_NE(std::this_thread::get_id(), caller);
    pthread_attr_t attributes;
    std::size_t size = 0;
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(kStartupStackBytes, 8'388'608u);
  EXPECT_GE(*seen, kStartupStackBytes);
}

TEST(StartupThread, NamesTheSystemsErrorWhenNoThreadCanBeMade) {
  bool ran = false;
  // No system can map a stack of this size.
  auto result = run_with_stack(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StartupFailure::Kind::no_thread);
  EXPECT_TRUE(result.error().text.starts_with("unable to create thread with 8MiB stack: "))
      << result.error().text;
  EXPECT_TRUE(result.error().text.ends_with(")")) << result.error().text;  // "(os error N)"
  EXPECT_FALSE(ran);
}

TEST(StartupThread, WorkThatFailsIsReportedWithItsText) {
  auto result = run_on_startup_thread<int>(kStartupStackBytes, []() -> int {
    throw std::runtime_error("the icon does not decode");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StartupFailure::Kind::work_failed);
  EXPECT_EQ(result.error().text, "the icon does not decode");
}

}  // namespace
}  // namespace quillory::shell
