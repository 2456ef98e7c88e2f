// The structured model call: how every named model step of the pipeline
// asks for one JSON answer, and the table of the steps' call settings.
//
// A step hands structured_call its rendered prompt, an optional system
// text, its strict reply schema, its CallSpec and its own ReplyCheck, and
// gets back the typed reply, none with the reasons when the model gave
// nothing usable, or the StageError of a provider that failed.
// Between the two lie at most two attempts. Each reply is read as models
// write JSON (util/reply_json.hpp), brought to the schema where it has one
// meaning (writing/coerce.hpp), validated (without the section's block limit), read into the reply
// type and checked; a failed first attempt gets one repair turn listing the reasons. A reply cut
// off at its output limit keeps its complete list items
// ("facts", "picks", "verdicts") or blocks ("section") where it can;
// otherwise the budget is raised, or, for sections, the model is told how
// much to write.
//
// Every attempt goes through a Completer: RoutedCompleter in the program
// (the router picks the client by the job's routing and AI mode, retries
// temporary failures and records the usage of every attempt that got a
// reply), scripted fakes in tests. A call is synchronous and keeps nothing
// after it returns; it shares only the Completer, which it uses one request
// at a time; several calls may run at once on different threads. Logs: the
// cut-off warnings, target quillory_lib::pipeline::llm.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ai/client.hpp"
#include "ai/router.hpp"
#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "records/job.hpp"
#include "util/cancel.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

class StepNotes;  // pipeline/common/step_notes.hpp

// The settings of one named step.
struct CallSpec {
  std::string task;         // label: the schema name; decides light flag and cut-off rule
  uint32_t max_tokens = 0;  // output budget of the first attempt, tokens
  float temperature = 0;    // the same on both attempts
  ai::RouteStep route = ai::RouteStep::write;  // picks the client from the job's routing
  bool operator==(const CallSpec&) const = default;
};

// An accepted reply and the problems its check still reported: empty unless
// the reply was accepted on the second attempt despite them.
template <class T>
struct CallResult {
  T reply;
  std::vector<std::string> problems;
};

// Why the last attempt of a call gave nothing usable: what the user is
// told, as opposed to the reasons, which are written for the model.
enum class Unusable {
  cut_off,     // stopped at the output limit, nothing complete in it
  refused,     // the provider's finish reason says the model declined
  empty,       // blank
  not_json,    // no JSON value could be read from it
  wrong_form,  // JSON, but not of the schema or not readable as the reply
};

// What a structured call gives once the provider answered: the accepted
// reply, or none when neither attempt gave an acceptable one, with the
// second attempt's reasons joined by "; " and its cause. Callers log the
// reasons in their own sentence and fall back.
template <class T>
struct Answer {
  std::optional<CallResult<T>> accepted;
  std::string reasons;                  // empty when a reply was accepted
  Unusable why = Unusable::wrong_form;  // read only when none was accepted
};

// A structured call's outcome. Its error: the provider failed (after the
// router's own retries), or the repair prompt did not render.
template <class T>
using CallOutcome = std::expected<Answer<T>, jobs::StageError>;

// A step's own check of a read reply: problem texts written for the model,
// in the order found; empty when the reply is acceptable.
template <class T>
using ReplyCheck = std::function<std::vector<std::string>(const T&)>;

template <class T>
std::vector<std::string> no_check(const T&) {
  return {};
}

// Whether a finish reason says the model declined to answer
// ("content_filter", "refusal", and the safety stops of Gemini).
bool is_refusal(const std::optional<std::string>& finish_reason);

// Sends one request of a structured call and waits for the reply. Several
// threads may call complete() at once when most_at_once allows it.
class Completer {
 public:
  virtual ~Completer() = default;
  virtual std::expected<ai::ChatReply, ai::AiError> complete(ai::RouteStep route,
                                                             const ai::ChatRequest& request) = 0;
  // The same, ended early too when `also` reports a stop (a request sent
  // ahead that is no longer wanted). Without an override `also` is not read.
  virtual std::expected<ai::ChatReply, ai::AiError> complete_unless(ai::RouteStep route,
                                                                    const ai::ChatRequest& request,
                                                                    const util::CancelToken& also) {
    (void)also;
    return complete(route, request);
  }
  // How many calls of the route a step sends side by side; 1: one after the
  // other, on the step's own thread.
  virtual uint32_t most_at_once(ai::RouteStep route) {
    (void)route;
    return 1;
  }
};

// The program's Completer: the router, under one job's routing and AI mode.
// Streamed pieces are ignored; a stop through `cancel` ends a request in
// flight; what a request waits for (a retry, a slow local model) goes to
// `on_notice`. Requires: router and routing outlive it.
class RoutedCompleter final : public Completer {
 public:
  RoutedCompleter(ai::AiRouter& router, const records::Routing& routing, records::AiMode mode,
                  util::CancelToken cancel = {}, ai::NoticeFn on_notice = {})
      : router_(router),
        routing_(routing),
        mode_(mode),
        cancel_(std::move(cancel)),
        on_notice_(std::move(on_notice)) {}
  // A stage's: the job's routing and mode, and the waits shown as the
  // stage's progress (jobs::report_waiting). Requires: context outlives it.
  RoutedCompleter(ai::AiRouter& router, jobs::StageContext& context, util::CancelToken cancel = {});

  std::expected<ai::ChatReply, ai::AiError> complete(ai::RouteStep route,
                                                     const ai::ChatRequest& request) override;
  std::expected<ai::ChatReply, ai::AiError> complete_unless(ai::RouteStep route,
                                                            const ai::ChatRequest& request,
                                                            const util::CancelToken& also) override;
  // The router's most_at_once for the job's routing.
  uint32_t most_at_once(ai::RouteStep route) override;

 private:
  ai::AiRouter& router_;
  const records::Routing& routing_;
  const records::AiMode mode_;
  const util::CancelToken cancel_;
  const ai::NoticeFn on_notice_;
};

// What the model steps of the write stage, the fast article and review
// reach the router with: the job's completer and its options. Borrowed for
// the length of one step.
struct CallContext {
  Completer& completer;
  const records::JobOptions& options;
  StepNotes* notes = nullptr;  // where a step that falls back says so; none: nowhere
};

// ---- the protocol's parts ----

// True exactly for "topics", "grounding", "proofread", "frame_pick",
// "quote_check" and "transcript_fix".
bool is_light_task(std::string_view task);

// What a cut-off reply of a label gets: its complete list items kept
// ("facts", "picks", "verdicts"), its complete blocks kept ("section"), or a
// raised budget (every other label).
enum class CutOffRule { items, blocks, raise };
CutOffRule cut_off_rule(std::string_view task);

// The budget of an attempt after a cut-off without salvage:
// max(4 × max_tokens, 800), at most the largest u32.
uint32_t raised_budget(uint32_t max_tokens);

// A copy of the schema without "maxItems" in "/properties/blocks".
nlohmann::json without_blocks_limit(const nlohmann::json& schema);

// The text of a reply cut off inside a top-level list, cut after its last
// complete item and closed again: "]}" for items (the result's first member
// must be a non-empty array), "],\"quote\":null}" for section blocks (a
// string "heading" and non-empty "blocks" needed). The text starts at its
// value (util::model_reply_from_value). None when nothing complete was
// found or the result does not read.
std::optional<std::string> salvage_complete_items(std::string_view text);
std::optional<std::string> salvage_section_blocks(std::string_view text);

// Reads a parsed, validated reply into its record and runs the step's
// check: the problems, or the reader's error text.
using ReadAndCheck =
    std::function<std::expected<std::vector<std::string>, std::string>(const nlohmann::json&)>;

// The protocol behind structured_call, for any reply type: the outcome,
// whose accepted reply's record read_and_check kept last. When no answer
// was usable and the last could not be read, its first 300 characters are
// logged as a warning, so that a developer sees what the model wrote.
CallOutcome<std::monostate> run_structured_call(Completer& completer, const CallSpec& call_settings,
                                                const std::optional<std::string>& system,
                                                const std::string& prompt,
                                                const nlohmann::json& schema,
                                                const ReadAndCheck& read_and_check);

// One structured call for the reply type T (a record of writing/replies.hpp).
template <class T>
CallOutcome<T> structured_call(Completer& completer, const CallSpec& call_settings,
                               const std::optional<std::string>& system, const std::string& prompt,
                               const nlohmann::json& schema, const ReplyCheck<T>& check) {
  std::optional<T> reply;
  auto read_and_check =
      [&](const nlohmann::json& value) -> std::expected<std::vector<std::string>, std::string> {
    auto read = writing::read_reply<T>(value);
    if (!read) return std::unexpected(read.error().text());
    reply = std::move(*read);
    return check ? check(*reply) : std::vector<std::string>{};
  };
  auto outcome =
      run_structured_call(completer, call_settings, system, prompt, schema, read_and_check);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->accepted) return Answer<T>{std::nullopt, std::move(outcome->reasons), outcome->why};
  return Answer<T>{CallResult<T>{std::move(*reply), std::move(outcome->accepted->problems)}, {}};
}

// ---- the steps and their settings ----

enum class StructuredStep {
  topics_window,
  topics_reduce,
  outline,
  frame_pick,
  facts,
  pick_lines,
  verdicts,
  transcript_fix,
  write_section,
  review_section,
  cohere_section,
  intro_conclusion,
  audit_framing,
  faq,
  extras,
  ground_check,
  quote_check,
  proofread,
  fast_article,
  caption_translate,
};

struct StepSettings {
  std::string_view template_name;  // the prompt template it renders
  std::string_view task;           // label and schema name
  uint32_t max_tokens;             // fixed budget; 0 where the input sizes it
  float temperature;
  ai::RouteStep route;
  bool system_prompt;  // whether the job's system prompt goes with it
};

const StepSettings& step_settings(StructuredStep step);

// The call settings of a step with a fixed budget. Requires: not facts,
// transcript_fix, a section step or fast_article (their budgets below).
CallSpec call_spec(StructuredStep step);

// 3000 tokens when the routing sends "outline" to exactly "local", else 5000.
CallSpec facts_call_spec(const records::Routing& routing);
// min(3 × words + 200, 9000); words split at Unicode white space.
CallSpec transcript_fix_call_spec(std::string_view text);
// 4 × section_words + 600 (saturating). Requires: step is write_section,
// review_section or cohere_section.
CallSpec section_call_spec(StructuredStep step, uint32_t section_words);
// min(3 × target_words + 3000, 14000).
CallSpec fast_article_call_spec(uint32_t target_words);
// The "maxItems" the section steps send: words / 60 + frames offered + 3.
uint64_t section_block_limit(uint32_t section_words, uint64_t frames_offered);

}  // namespace quillory::pipeline
