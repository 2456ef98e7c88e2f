// The process's time zone (TZ) set for one test, and the one before put
// back when the object goes away. Tests that use it run alone in their
// process, as every discovered test does.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quillory::testing {

class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneForTest() {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace quillory::testing
