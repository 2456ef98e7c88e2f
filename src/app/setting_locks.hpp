// One lock per settings value, so a command's read, change and write of a
// value never interleaves with another command's change of it (the store's
// own statements are atomic only one at a time). "ai_key_hints" shares the
// lock of "ai": the provider commands change the two together.
//
// One instance lives in the AppState for the life of the process. The map
// lock is held only while a value's lock is looked up; the value's lock is
// held by the returned guard until the command has written. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quillory::app {

class SettingLocks {
 public:
  // Blocks until no other holder of `key`'s lock is left, then holds it.
  [[nodiscard]] std::unique_lock<std::mutex> hold(std::string_view key) {
    if (key == "ai_key_hints") key = "ai";
    std::mutex* lock = nullptr;
    {
      std::lock_guard guard(mu_);
      auto it = locks_.find(key);
      if (it == locks_.end())
        it = locks_.emplace(std::string(key), std::make_unique<std::mutex>()).first;
      lock = it->second.get();
    }
    return std::unique_lock(*lock);
  }

 private:
  std::mutex mu_;  // guards locks_; entries are never removed, so a lock outlives its guards
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks_;
};

}  // namespace quillory::app
