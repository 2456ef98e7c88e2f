/*
 * Asks a model for JSON of a given form and judges the answer, with one more attempt when the
 * first is not good enough. A table gives each step its settings, and small functions size the
 * budgets that depend on the input. A reply that hit its output limit is either cut back to its
 * last complete element or asked for again; any other reply is parsed, coerced, validated and
 * handed to the caller's check. What was wrong goes back to the model as a repair turn, and after
 * the last attempt to the caller.
 */
#include "pipeline/common/llm.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "jobs/stage.hpp"
#include "prompts/render.hpp"
#include "util/log.hpp"
#include "util/reply_json.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/coerce.hpp"
#include "writing/validate.hpp"

namespace quillory::pipeline {
namespace {

namespace uni = util::unicode;
using nlohmann::json;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::llm";
constexpr int kAttempts = 2;
constexpr size_t kTailChars = 300;
// Floor for a raised budget: a budget of 30 times four is only 120, so the second attempt gets
// 800.
constexpr uint32_t kMinRaisedBudget = 800;
// Added when a section's budget is sized and taken off again when a cut-off section is told how
// long it may be; both places have to use the same number.
constexpr uint32_t kSectionBudgetBase = 600;

uint32_t saturate_u32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The forms in which the provider interfaces report an exhausted output
// limit; case matters.
bool is_cut_off(const std::optional<std::string>& finish_reason) {
  return finish_reason && (*finish_reason == "length" || *finish_reason == "max_tokens" ||
                           *finish_reason == "MAX_TOKENS");
}

ai::ChatMessage text_message(ai::Role role, std::string text) {
  ai::ChatMessage message;
  message.role = role;
  message.parts.emplace_back(ai::TextPart{std::move(text)});
  return message;
}

// For a section the limit is worked back from its budget. A section of 300 words has a budget of 4
// * 300 + 600 = 1800, so d is 1200 and the model is told at most 4 paragraphs and about 300 words.
std::string cut_off_reason(const CallSpec& call_settings) {
  if (cut_off_rule(call_settings.task) != CutOffRule::blocks) {
    return "the answer was cut off because it was too long; be more concise";
  }
  // Guards the unsigned subtraction, which would wrap to a huge number for a budget below the
  // base.
  uint32_t d = call_settings.max_tokens > kSectionBudgetBase
                   ? call_settings.max_tokens - kSectionBudgetBase
                   : 0;
  return fmt::format(
      "the answer was cut off because it was far too long; write at most {} paragraphs (about {} "
      "words in total) and stop",
      std::max<uint32_t>(2, d / 300), d / 4);
}

void warn_cut_off(const CallSpec& call_settings, uint32_t budget, std::string_view text) {
  std::string tail = util::last_chars(text, kTailChars);
  // Keeps the warning on one log line.
  std::ranges::replace(tail, '\n', ' ');
  util::get_logger(kLogTarget)
      ->warn("{} answer was cut off at {} tokens ({} chars). Ends with: {}", call_settings.task,
             budget, uni::char_count(text), tail);
}

// The salvaged text of a cut-off reply, when its label allows one and
// something complete was found.
std::optional<std::string> salvage(const CallSpec& call_settings, uint32_t budget,
                                   std::string_view text) {
  CutOffRule rule = cut_off_rule(call_settings.task);
  // Nothing is salvaged under this rule, so the caller treats the reply as cut off and asks again
  // with a raised budget.
  if (rule == CutOffRule::raise) return std::nullopt;
  const std::string_view value = util::model_reply_from_value(text);
  std::optional<std::string> salvaged =
      rule == CutOffRule::items ? salvage_complete_items(value) : salvage_section_blocks(value);
  if (salvaged) {
    util::get_logger(kLogTarget)
        ->warn("{} answer was cut off at {} tokens; the complete {} are kept", call_settings.task,
               budget, rule == CutOffRule::items ? "items" : "blocks");
  }
  return salvaged;
}

// Why one reply text was unusable: the reason for the model, the cause
// for the user.
struct Unread {
  Unusable why;
  std::string reason;
};

// Parse, unwrap, validate, read and check one reply text: the check's
// problems, or why the reply was unusable.
std::expected<std::vector<std::string>, Unread> judge_reply(std::string_view text,
                                                            const json& schema,
                                                            const json& validation_schema,
                                                            const ReadAndCheck& read_and_check) {
  auto parsed = util::parse_model_reply(text);
  if (!parsed)
    return std::unexpected(
        Unread{Unusable::not_json,
               fmt::format("the answer was not valid JSON ({})", parsed.error().text())});
  // Coercion comes before validation, so a deviation it can mend costs no second attempt. It works
  // with the full schema, while validation uses the copy without the block maximum, so too many
  // blocks alone do not fail the reply there.
  json value = writing::coerce_to_schema(std::move(*parsed), schema);
  if (auto errors = writing::schema_errors(validation_schema, value)) {
    return std::unexpected(Unread{Unusable::wrong_form,
                                  "the answer did not match the required structure: " + *errors});
  }
  // An error here means the value could not be read and the reply is unusable. A list of problems
  // means it was read, and the caller decides whether to ask again or accept it.
  auto problems = read_and_check(value);
  if (!problems)
    return std::unexpected(
        Unread{Unusable::wrong_form, "the answer could not be read: " + problems.error()});
  return std::move(*problems);
}

// The start of an answer no attempt could read, for whoever looks into it.
void warn_unreadable(const CallSpec& call_settings, Unusable why, std::string_view text) {
  // The other causes are left out: a cut-off reply has its own warning, and for a refused or empty
  // one the start of the text is not logged.
  if (why != Unusable::not_json && why != Unusable::wrong_form) return;
  std::string start = util::take_chars(text, kTailChars);
  std::ranges::replace(start, '\n', ' ');
  util::get_logger(kLogTarget)
      ->warn("{} answers could not be read; the last began: {}", call_settings.task, start);
}

// Where a top-level list's last complete object ends: just after each "}"
// that brings the nesting from 3 to 2, strings skipped.
std::optional<size_t> last_complete_item_end(std::string_view text) {
  // Quotation marks, backslashes and brackets are ASCII and never part of a
  // multi-byte UTF-8 sequence, so walking bytes walks the characters.
  bool in_string = false;
  // Set by a backslash inside a string for just the next character, so that an escaped quotation
  // mark does not end the string.
  bool escaped = false;
  int depth = 0;
  std::optional<size_t> last;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '{':
      case '[': ++depth; break;
      case '}':
        // In {"facts":[{"a":1},{"b": the outer object, the list and the first item bring the depth
        // to 3, so its closing brace is recorded. The second item never closes, and the result
        // stays just after the first. Objects nested inside an item close at a greater depth and
        // are passed over.
        if (depth == 3) last = i + 1;
        --depth;
        break;
      case ']': --depth; break;
      default: break;
    }
  }
  return last;
}

// Keeps the enumerator beside its settings so that the order of the table can be checked at
// compile time.
struct StepRow {
  StructuredStep step;
  StepSettings settings;
};

constexpr auto kSegment = ai::RouteStep::segment;
constexpr auto kOutline = ai::RouteStep::outline;
constexpr auto kWrite = ai::RouteStep::write;

// Label, budget, temperature, route and system prompt of every structured
// step; budgets of 0 are sized by the step's input (functions below).
constexpr std::array<StepRow, 20> kSteps = {{
    {StructuredStep::topics_window, {"topics_window", "topics", 1500, 0.2f, kSegment, true}},
    {StructuredStep::topics_reduce, {"topics_reduce", "topics", 2500, 0.1f, kSegment, true}},
    {StructuredStep::outline, {"outline", "outline", 2500, 0.3f, kOutline, true}},
    {StructuredStep::frame_pick, {"frame_pick", "frame_pick", 300, 0.0f, kOutline, false}},
    {StructuredStep::facts, {"facts", "facts", 0, 0.0f, kOutline, false}},
    {StructuredStep::pick_lines, {"pick_lines", "picks", 1200, 0.0f, kOutline, false}},
    {StructuredStep::verdicts, {"verdicts", "verdicts", 2000, 0.0f, kOutline, false}},
    {StructuredStep::transcript_fix, {"transcript_fix", "transcript_fix", 0, 0.0f, kWrite, false}},
    {StructuredStep::write_section, {"write_section", "section", 0, 0.4f, kWrite, true}},
    {StructuredStep::review_section, {"review_section", "section", 0, 0.2f, kWrite, true}},
    {StructuredStep::cohere_section, {"cohere_section", "section", 0, 0.1f, kWrite, true}},
    {StructuredStep::intro_conclusion, {"intro_conclusion", "framing", 2500, 0.4f, kWrite, true}},
    {StructuredStep::audit_framing, {"audit_framing", "framing", 2500, 0.2f, kWrite, true}},
    {StructuredStep::faq, {"faq", "faq", 1500, 0.3f, kWrite, true}},
    {StructuredStep::extras, {"extras", "extras", 1500, 0.2f, kWrite, true}},
    {StructuredStep::ground_check, {"ground_check", "grounding", 300, 0.0f, kWrite, false}},
    {StructuredStep::quote_check, {"quote_check", "quote_check", 30, 0.0f, kWrite, false}},
    {StructuredStep::proofread, {"proofread", "proofread", 2500, 0.0f, kWrite, false}},
    {StructuredStep::fast_article, {"fast_article", "fast_article", 0, 0.3f, kWrite, true}},
    {StructuredStep::caption_translate,
     {"caption_translate", "captions", 1500, 0.0f, kWrite, false}},
}};

// A row out of place fails the check, and so does a missing one: the array would then end in a
// zeroed row, whose step is not the last index.
constexpr bool steps_in_enum_order() {
  for (size_t i = 0; i < kSteps.size(); ++i) {
    if (static_cast<size_t>(kSteps[i].step) != i) return false;
  }
  return true;
}
static_assert(steps_in_enum_order(), "step_settings indexes the table by the enum");

// Takes everything but the budget from the table, so a step whose budget is computed still shares
// its other settings with the rest.
CallSpec spec_with_budget(StructuredStep step, uint32_t max_tokens) {
  const StepSettings& s = step_settings(step);
  return CallSpec{std::string(s.task), max_tokens, s.temperature, s.route};
}

}  // namespace

// The notice callback keeps a reference to the context, which therefore has to outlive this
// completer.
RoutedCompleter::RoutedCompleter(ai::AiRouter& router, jobs::StageContext& context,
                                 util::CancelToken cancel)
    : RoutedCompleter(
          router, context.job.routing, context.job.options.ai_mode, std::move(cancel),
          [&context](const std::string& notice) { jobs::report_waiting(context, notice); }) {}

std::expected<ai::ChatReply, ai::AiError> RoutedCompleter::complete(
    ai::RouteStep route, const ai::ChatRequest& request) {
  return router_.router_complete(
      routing_, mode_, route, request, [](std::string_view) {}, cancel_, on_notice_);
}

std::expected<ai::ChatReply, ai::AiError> RoutedCompleter::complete_unless(
    ai::RouteStep route, const ai::ChatRequest& request, const util::CancelToken& also) {
  // Reports a cancel as soon as either token does. It holds `also` by reference and is meant for
  // this one call only.
  const util::CancelToken either([this, &also] { return cancel_.cancelled() || also.cancelled(); });
  return router_.router_complete(
      routing_, mode_, route, request, [](std::string_view) {}, either, on_notice_);
}

uint32_t RoutedCompleter::most_at_once(ai::RouteStep route) {
  return router_.most_at_once(routing_, route);
}

// Compares exactly, case included; a reply without a finish reason is not a refusal.
bool is_refusal(const std::optional<std::string>& finish_reason) {
  constexpr std::array<std::string_view, 5> kRefusals = {"content_filter", "refusal", "SAFETY",
                                                         "PROHIBITED_CONTENT", "BLOCKLIST"};
  return finish_reason && std::ranges::find(kRefusals, *finish_reason) != kRefusals.end();
}

bool is_light_task(std::string_view task) {
  constexpr std::array<std::string_view, 6> kLight = {
      "topics", "grounding", "proofread", "frame_pick", "quote_check", "transcript_fix"};
  return std::ranges::find(kLight, task) != kLight.end();
}

// Decides what a cut-off answer is still worth. A list of items or a section's blocks can be used
// without its tail; an answer to any other task is discarded and asked for again with more room.
CutOffRule cut_off_rule(std::string_view task) {
  if (task == "facts" || task == "picks" || task == "verdicts") return CutOffRule::items;
  if (task == "section") return CutOffRule::blocks;
  return CutOffRule::raise;
}

// Multiplies in 64 bits and saturates, so a very large budget cannot wrap to a small one. A budget
// of 1500 becomes 6000.
uint32_t raised_budget(uint32_t max_tokens) {
  return saturate_u32(std::max<uint64_t>(4 * uint64_t{max_tokens}, kMinRaisedBudget));
}

// Edits a copy, because the schema sent to the model keeps its limit. A schema without an object
// at "properties" or "blocks" comes back unchanged.
json without_blocks_limit(const json& schema) {
  json copy = schema;
  if (!copy.is_object()) return copy;
  auto properties = copy.find("properties");
  if (properties == copy.end() || !properties->is_object()) return copy;
  auto blocks = properties->find("blocks");
  if (blocks != properties->end() && blocks->is_object()) blocks->erase("maxItems");
  return copy;
}

// The cut falls where exactly one list and one object are open, which is why these two closers
// complete the text: {"facts":[{"a":1},{"b": becomes {"facts":[{"a":1}]}. The result is parsed
// again to make sure, and without a non-empty list in it nothing is salvaged.
std::optional<std::string> salvage_complete_items(std::string_view text) {
  std::optional<size_t> end = last_complete_item_end(text);
  if (!end) return std::nullopt;
  std::string candidate = std::string(text.substr(0, *end)) + "]}";
  auto parsed = util::parse_model_reply(candidate);
  if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
  const json& first = parsed->begin().value();
  if (!first.is_array() || first.empty()) return std::nullopt;
  return candidate;
}

// Works like the salvage of items, but also writes the "quote" member, as a null, since everything
// after the last complete block is dropped. The heading has to come before the blocks for the same
// reason: one that follows them is lost with the tail, and the salvage then gives nothing.
std::optional<std::string> salvage_section_blocks(std::string_view text) {
  std::optional<size_t> end = last_complete_item_end(text);
  if (!end) return std::nullopt;
  std::string candidate = std::string(text.substr(0, *end)) + "],\"quote\":null}";
  auto parsed = util::parse_model_reply(candidate);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto heading = parsed->find("heading");
  auto blocks = parsed->find("blocks");
  if (heading == parsed->end() || !heading->is_string()) return std::nullopt;
  if (blocks == parsed->end() || !blocks->is_array() || blocks->empty()) return std::nullopt;
  return candidate;
}

// Two attempts at most; each is one completion, judged in full. A failed
// first attempt extends the conversation by the reply and the repair turn,
// except after a blank reply, which is simply asked again.
CallOutcome<std::monostate> run_structured_call(Completer& completer, const CallSpec& call_settings,
                                                const std::optional<std::string>& system,
                                                const std::string& prompt, const json& schema,
                                                const ReadAndCheck& read_and_check) {
  // One shared copy serves the requests of both attempts.
  auto sent_schema = std::make_shared<const json>(schema);
  const json validation_schema = without_blocks_limit(schema);
  std::vector<ai::ChatMessage> conversation{text_message(ai::Role::user, prompt)};
  uint32_t budget = call_settings.max_tokens;
  std::vector<std::string> reasons;
  Unusable why = Unusable::wrong_form;

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ai::ChatRequest request;
    request.messages = conversation;
    request.system = system;
    request.schema = ai::ChatSchema{call_settings.task, sent_schema};
    request.temperature = call_settings.temperature;
    request.max_tokens = budget;
    request.light = is_light_task(call_settings.task);

    auto reply = completer.complete(call_settings.route, request);
    // A client's "empty reply" is a blank answer here: asked again, then named.
    if (!reply && ai::is_empty_reply(reply.error())) reply = ai::ChatReply{};
    // Any other failure of the completion ends the call at once; the second attempt is for
    // answers, not for errors.
    if (!reply) return std::unexpected(jobs::stage_error_from_ai(reply.error()));
    std::string text = std::move(reply->text);

    std::optional<std::string> salvaged;
    if (is_cut_off(reply->finish_reason))
      salvaged = salvage(call_settings, request.max_tokens, text);
    // A cut-off reply with nothing salvaged is not judged at all, even if its text would parse.
    if (is_cut_off(reply->finish_reason) && !salvaged) {
      warn_cut_off(call_settings, request.max_tokens, text);
      // Sections keep their budget and are told to write less. The other tasks get the raised one,
      // which is computed from the original setting.
      if (cut_off_rule(call_settings.task) != CutOffRule::blocks)
        budget = raised_budget(call_settings.max_tokens);
      reasons = {cut_off_reason(call_settings)};
      why = Unusable::cut_off;
    } else {
      if (salvaged) text = std::move(*salvaged);
      auto judged = judge_reply(text, schema, validation_schema, read_and_check);
      // A first answer with problems is sent back for repair. On the last attempt the answer is
      // accepted as it is, and the problems left over travel with it in the result.
      if (judged && (judged->empty() || attempt == kAttempts - 1)) {
        return Answer<std::monostate>{CallResult<std::monostate>{{}, std::move(*judged)}, {}};
      }
      if (judged) {
        // The check's problems become the reasons in the repair turn.
        reasons = std::move(*judged);
      } else {
        // A refusal often comes as a sentence: its finish reason names it.
        why = is_refusal(reply->finish_reason) ? Unusable::refused
              : uni::trim(text).empty()        ? Unusable::empty
                                               : judged.error().why;
        // Replaces the list instead of adding to it, so the reasons are those of the latest
        // attempt alone.
        reasons = {std::move(judged.error().reason)};
      }
    }
    if (attempt == kAttempts - 1) warn_unreadable(call_settings, why, text);

    // Only the first attempt is followed by another that could read a repair turn.
    if (attempt == 0 && !uni::trim(text).empty()) {
      auto repair = prompts::render_prompt("repair", json{{"reasons", reasons}});
      if (!repair) {
        return std::unexpected(jobs::StageError::permanent(repair.error()));
      }
      // Moves the text away, so this has to stay after the last use of it in the loop. The model
      // sees its own answer first and then what was wrong with it; a salvaged answer appears here
      // in its shortened form.
      conversation.push_back(text_message(ai::Role::assistant, std::move(text)));
      conversation.push_back(text_message(ai::Role::user, std::move(*repair)));
    }
  }
  // Reached only when the last attempt was unusable, since a readable one returns from the loop.
  // There is then no result, even if the first answer was readable but had problems.
  return Answer<std::monostate>{std::nullopt, fmt::format("{}", fmt::join(reasons, "; ")), why};
}

// Indexes without a bounds check, so the step has to be one of the enumerators in the table.
const StepSettings& step_settings(StructuredStep step) {
  return kSteps[static_cast<size_t>(step)].settings;
}

// Only for steps with a budget in the table. For one sized by its input this gives a budget of 0;
// such steps have their own functions below.
CallSpec call_spec(StructuredStep step) {
  return spec_with_budget(step, step_settings(step).max_tokens);
}

// A routing without an "outline" entry counts as not local and gets the larger budget.
CallSpec facts_call_spec(const records::Routing& routing) {
  auto route = routing.find("outline");
  bool local = route != routing.end() && route->second == "local";
  return spec_with_budget(StructuredStep::facts, local ? 3000 : 5000);
}

// Three tokens a word plus 200, so 1000 words give 3200. The cap of 9000 takes hold from 2934
// words.
CallSpec transcript_fix_call_spec(std::string_view text) {
  uint64_t words = util::count_words(text);
  return spec_with_budget(StructuredStep::transcript_fix,
                          saturate_u32(std::min<uint64_t>(3 * words + 200, 9000)));
}

// The wording for a cut-off section reverses this formula, so a change to the factor of 4 has to
// be made there too.
CallSpec section_call_spec(StructuredStep step, uint32_t section_words) {
  return spec_with_budget(step, saturate_u32(4 * uint64_t{section_words} + kSectionBudgetBase));
}

// A target of 1000 words gives 6000 tokens; from 3667 words the cap of 14000 applies.
CallSpec fast_article_call_spec(uint32_t target_words) {
  return spec_with_budget(
      StructuredStep::fast_article,
      saturate_u32(std::min<uint64_t>(3 * uint64_t{target_words} + 3000, 14000)));
}

// The division rounds down: 300 words and 2 frames allow 5 + 2 + 3 = 10 blocks, and a section
// under 60 words without frames still gets 3.
uint64_t section_block_limit(uint32_t section_words, uint64_t frames_offered) {
  return section_words / 60 + frames_offered + 3;
}

}  // namespace quillory::pipeline
