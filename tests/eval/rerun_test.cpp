/*
 * Runs a table of texts through rerun_start_stage and compares the stage it returns: dashed and
 * underscored spellings are both taken, while a capital, a misspelling, the empty text or a
 * trailing space gives nullopt.
 */
#include "eval/rerun.hpp"

#include <gtest/gtest.h>

namespace quillory::eval {
namespace {

using records::Stage;

TEST(EvalRerunStage, DashesBecomeUnderscoresAndAnythingElseIsRefused) {
  const std::pair<std::string_view, std::optional<Stage>> cases[] = {
      {"probe", Stage::probe},
      {"frame-understanding", Stage::frame_understanding},
      {"frame_matching", Stage::frame_matching},
      {"assemble", Stage::assemble},
      {"write", Stage::write},
      {"illustrate", Stage::illustrate},
      {"Write", std::nullopt},
      {"wirte", std::nullopt},
      {"", std::nullopt},
      {"assemble ", std::nullopt}};
  for (const auto& [text, stage] : cases) EXPECT_EQ(rerun_start_stage(text), stage) << text;
}

}  // namespace
}  // namespace quillory::eval
