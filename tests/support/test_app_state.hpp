// An AppState for command tests: a fresh data folder with a real, migrated
// database file, a fake clock, recorded job events, keys in memory, a fixed
// computer (16 GiB, one disk of 1 TB with 500 GB free), no cloud provider
// and a model hub on a closed loopback port, so nothing leaves the machine.
// Tests replace any member of `state` before the first call when they need
// another service.
#pragma once

#include <memory>

#include "app/app_state.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::testing {

struct TestAppState {
  TempDir dir;
  std::shared_ptr<util::FakeClock> clock = std::make_shared<util::FakeClock>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  MemoryCredentialStore credentials;  // the key store's
  std::shared_ptr<app::AppState> state;
};

// Throws (failing the test) when the database cannot be opened.
std::unique_ptr<TestAppState> make_test_app_state();

}  // namespace quillory::testing
