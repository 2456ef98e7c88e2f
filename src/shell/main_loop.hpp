// Work handed to the GTK main loop from other threads. post_to_main_loop
// queues a task on the default main context as an idle source and returns
// at once, from any thread (the main thread's included). wait_on_main_loop
// starts an operation on the main loop and blocks the calling thread until
// the operation calls `done`, which it may do later (a dialog's answer, a
// clipboard read): the dialogs and the clipboard use it so that a command
// thread waits while GTK works.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace quillory::shell {

// True on the process's first thread, the one that runs GTK.
bool on_main_thread();

void post_to_main_loop(std::function<void()> task);

// Calls start(done) on the main loop and returns the value passed to done
// (only its first call counts). None when called on the main thread itself,
// where it would wait forever, and when the loop drops the operation
// without calling done.
template <class T>
std::optional<T> wait_on_main_loop(std::function<void(std::function<void(T)>)> start) {
  if (on_main_thread()) return std::nullopt;
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto future = promise->get_future();
  // The promise is kept by done; once every copy of done is gone unanswered,
  // the guard answers none.
  struct Answer {
    std::shared_ptr<std::promise<std::optional<T>>> promise;
    bool answered = false;
    ~Answer() {
      if (!answered) promise->set_value(std::nullopt);
    }
  };
  auto answer = std::make_shared<Answer>();
  answer->promise = promise;
  post_to_main_loop([start = std::move(start), answer]() mutable {
    start([answer](T value) {
      if (answer->answered) return;
      answer->answered = true;
      answer->promise->set_value(std::move(value));
    });
  });
  answer.reset();
  return future.get();
}

}  // namespace quillory::shell
