// Small stateless helpers that other stages share with the frame code: the
// word count of a section's blocks and the number of list items of a list
// article. Pure functions; any thread.
//
// Also here, for the stage bodies: the stop request of a stage run as a flag
// and as a cancel token for its network calls, the job's article language,
// and where a step's model runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ai/router.hpp"
#include "jobs/stage.hpp"
#include "prompts/languages.hpp"
#include "text/article_checks.hpp"
#include "text/article_polish.hpp"
#include "util/cancel.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

// The paragraph-and-list word count lives with the article records, so
// that the text passes below the stages count the same way.
using writing::count_paragraph_and_list_words;

// The number of list items of a list article: the sections whose id does
// not begin with "x-", the prefix of the fixed extra sections (an id
// shorter than two characters, "-" included, counts).
std::uint64_t count_items_without_dash_prefix(std::span<const writing::ArticleSection> sections);

// Whether the job's control holds a pause or cancel request.
bool stop_requested(const jobs::StageContext& context);
// A token that reports that request; it ends a network call in flight.
// Requires: the context outlives the token.
util::CancelToken stage_cancel_token(const jobs::StageContext& context);
// The error a failed model call ends the stage with. A stop ends a request
// in flight as a failure of its own; that is the stop, not the provider.
jobs::StageError failed_call_error(const jobs::StageContext& context, jobs::StageError error);

// Which language the job's article is in (prompts::article_language of its
// options and folder). Reads the folder's files: a stage asks once.
prompts::ArticleLanguage job_article_language(const jobs::StageContext& context);

// Where the model of the job's routing step runs, as the router picks it:
// on this computer in local mode or when the routing sends the step to
// "local" (or does not name it); in the cloud otherwise.
text::ModelPlace step_model_place(const records::Job& job, ai::RouteStep step);

// Whether short sections of the content type fold into the one before: an
// interview's questions, a list's items, a how-to's steps, a lesson's parts
// and a podcast's chapters each keep their own section and heading.
text::ThinSections thin_sections_of(records::ContentType type);

}  // namespace quillory::pipeline
