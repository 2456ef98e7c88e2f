// The ground check: one structured call ("grounding") that asks a model
// which numbered sentences a source does not back, and which only say again
// what an earlier sentence or the earlier sections said. It changes no
// text; callers remove what the result flags.
//
// A reply that stays unusable after the repair turn is no failure: the
// check logs "fact check gave no usable answer ({reason}); keeping the
// text" (target quillory_lib::pipeline::ground) and flags nothing. The call
// does not read the job's stop request; callers test it between items.
// Runs on the caller's thread; everything is borrowed for the call.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "text/section_sentences.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kGroundLogTarget = "quillory_lib::pipeline::ground";

// Whether the sentences are the article's own framing (summary, intro,
// conclusion, FAQ) checked against the article text: then only new claims
// count, and repeats are not asked for.
enum class Framing { no, yes };

// 1-based sentence numbers, each within 1 … the number of sentences.
struct GroundResult {
  text::SentenceNumbers flagged;      // what a caller removes: unsupported and repeated ones
                                      // (unsupported only with Framing::yes)
  text::SentenceNumbers unsupported;  // the reply's unsupported numbers
  std::optional<Unusable> miss;       // why nothing was checked, after an unusable reply
  bool operator==(const GroundResult&) const = default;
};

// Sentence i (from 0) is numbered i + 1. No sentences: two empty sets and
// no request. Errors: permanent with the renderer's text when the prompt
// does not render; the provider's error as the structured call gives it.
// An unusable reply gives two empty sets with its cause (and the warning
// above); the caller, which knows the section, names it in the job's notes.
std::expected<GroundResult, jobs::StageError> ground_check_call(
    std::string_view source, std::string_view brief, std::string_view earlier,
    std::span<const std::string> sentences, const CallContext& context, Framing framing);

}  // namespace quillory::pipeline
