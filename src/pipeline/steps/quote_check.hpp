// The quote check of one written section: whether each quote block may be
// shown to the reader as the speaker's own usable words. A quote mostly
// read off the screen goes without a request; every other quote is put to
// the model in one small structured call ("quote_check"), strictly one
// after another.
//
// The check fails open: a quote the model gives no usable answer for stays,
// and nothing is logged; the context's notes say that the section's quotes
// went unchecked, and why. It does not read the job's stop request; the write
// stage tests it between sections. Runs on the caller's thread.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "text/blocks.hpp"
#include "text/sentences.hpp"

namespace quillory::pipeline {

// The blocks without the quotes that fail: a quote with word trigrams of
// which half or more are in `screen_trigrams` goes unasked (one of fewer
// than three words has none and is always asked); a quote the model
// answers {"complete": false} for goes. Every other block stays, unchanged
// and in order. Errors: permanent with the renderer's text when a prompt
// does not render; the provider's error as the structured call gives it,
// which ends the check and discards what earlier quotes decided.
std::expected<std::vector<text::Block>, jobs::StageError> check_section_quotes(
    std::vector<text::Block> blocks, const CallContext& context,
    const text::WordSet& screen_trigrams, std::string_view heading);

}  // namespace quillory::pipeline
