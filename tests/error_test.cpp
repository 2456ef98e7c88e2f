/*
 * Checks the three written forms of an application error, the readable text, the debug form and
 * the JSON, for one table of messages.
 */
#include "error.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quillory {
namespace {

struct Case {
  AppError error;
  std::string_view text;
  std::string_view debug;
  std::string_view wire;
};

TEST(AppError, FormsOfEveryKind) {
  // The readable text carries the message raw, while the debug form and the JSON escape quotes,
  // newlines and backslashes. The quote in the fourth message stays bare in the first form and
  // gains a backslash in the other two. An empty message still leaves the prefix with its colon
  // and blank.
  const auto cases = std::to_array<Case>({
      {AppError::not_found("job 7"), "not found: job 7", "NotFound(\"job 7\")",
       R"({"kind":"not_found","message":"job 7"})"},
      {AppError::invalid_input("bad"), "invalid input: bad", "InvalidInput(\"bad\")",
       R"({"kind":"invalid_input","message":"bad"})"},
      {AppError::invalid_state("job is done, not paused"), "invalid state: job is done, not paused",
       "InvalidState(\"job is done, not paused\")",
       R"({"kind":"invalid_state","message":"job is done, not paused"})"},
      {AppError::internal("a\"b"), "internal error: a\"b", R"(Internal("a\"b"))",
       R"({"kind":"internal","message":"a\"b"})"},
      {AppError::not_found(""), "not found: ", "NotFound(\"\")",
       R"({"kind":"not_found","message":""})"},
      {AppError::internal("line\nnext\\"), "internal error: line\nnext\\",
       R"(Internal("line\nnext\\"))", R"({"kind":"internal","message":"line\nnext\\"})"},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.to_json(), c.wire);
  }
}

}  // namespace
}  // namespace quillory
