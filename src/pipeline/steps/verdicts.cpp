/*
 * Turns transcript chunks into one checked, shortened and saved list of verdicts. For each chunk
 * the texts are prepared once and used for both requests, and the chunks' results are joined in
 * chunk order. The final pass relies on that order, since its repeat tests and caps favour
 * whichever item came first. Sorting by time therefore waits until that pass is over, just before
 * the file is written that lets a later run skip the work.
 */
#include "pipeline/steps/verdicts.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "prompts/render.hpp"
#include "text/keys.hpp"
#include "text/numbers.hpp"
#include "util/log.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using writing::Verdict;

constexpr uint64_t kChunkWords = 1500;
constexpr std::string_view kNothingReadable = "(nothing readable)";
constexpr int kCallsPerChunk = 2;
// Groups of the verdicts' caps: "positive", "price", everything else.
constexpr std::array<std::size_t, 3> kVerdictCaps = {7, 4, 9};

// The results are positions in kVerdictCaps, so the two must change together. The match is exact:
// "Price" with a capital counts in the last group.
std::size_t verdict_group(std::string_view kind) {
  if (kind == "positive") return 0;
  if (kind == "price") return 1;
  return 2;
}

template <class T>
std::string joined_lines(std::span<const T> items) {
  std::string out;
  for (const T& item : items) {
    if (!out.empty()) out += '\n';
    out += timed_line(item);
  }
  return out;
}

// Both calls of a chunk, the second with what the first kept.
std::expected<std::vector<Verdict>, StageError> chunk_verdicts(
    Completer& completer, const jobs::StageContext& context, const TranscriptChunk& chunk,
    std::span<const media::FrameRecord> frames, const text::Language& spoken) {
  const ChunkTexts texts = chunk_texts(chunk, frames, spoken);
  std::vector<Verdict> items;
  // The first call is given an empty list as found, the second the items of the first that passed
  // the check.
  for (int call = 0; call < kCallsPerChunk; ++call) {
    auto asked =
        ask_chunk(completer, context, StructuredStep::verdicts, call_spec(StructuredStep::verdicts),
                  chunk, texts, writing::serialize_verdicts(items));
    if (!asked) return std::unexpected(std::move(asked.error()));
    // Not an error: the loop just ends. After an unusable first answer the second request is not
    // made; after an unusable second one the first call's items are still returned.
    if (asked->unusable) {
      util::get_logger(kFindingsLogTarget)
          ->warn("the verdicts could not be listed ({}); the article is written without them",
                 *asked->unusable);
      break;
    }
    items.insert(items.end(), std::make_move_iterator(asked->items.begin()),
                 std::make_move_iterator(asked->items.end()));
  }
  return items;
}

}  // namespace

ChunkTexts chunk_texts(const TranscriptChunk& chunk, std::span<const media::FrameRecord> frames,
                       const text::Language& spoken) {
  ChunkTexts texts;
  texts.spoken = spoken;
  // The lines are kept beside their joined text because ask_chunk checks the reply's items against
  // them.
  texts.screen_lines = screen_lines_in_range(frames, chunk.start_ms(), chunk.end_ms());
  texts.transcript = joined_lines(chunk.segments);
  // ScreenLine has to be named, since the compiler cannot deduce a span's element type from a
  // vector argument.
  texts.screen = texts.screen_lines.empty() ? std::string(kNothingReadable)
                                            : joined_lines<ScreenLine>(texts.screen_lines);
  return texts;
}

std::expected<ChunkItems, StageError> ask_chunk(Completer& completer,
                                                const jobs::StageContext& context,
                                                StructuredStep step, const CallSpec& call_settings,
                                                const TranscriptChunk& chunk,
                                                const ChunkTexts& texts, const json& found) {
  json values = {{"transcript", texts.transcript}, {"screen", texts.screen}, {"found", found}};
  auto prompt = prompts::render_prompt(step_settings(step).template_name, values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  // The two steps have their own template and schema, but both replies are read into the same
  // VerdictsReply.
  const json schema =
      step == StructuredStep::facts ? writing::facts_schema() : writing::verdicts_schema();
  auto answer = structured_call<writing::VerdictsReply>(
      completer, call_settings, std::nullopt, *prompt, schema, no_check<writing::VerdictsReply>);
  if (!answer) return std::unexpected(failed_call_error(context, std::move(answer.error())));
  if (!answer->accepted) return ChunkItems{{}, std::move(answer->reasons)};
  ChunkItems checked;
  for (Verdict& item : answer->accepted->reply.verdicts) {
    // An item that fails the check is left out without a log line here. An accepted reply can thus
    // give an empty list, which differs from `unusable`: chunk_verdicts still makes its second
    // call.
    auto kept = check_reply_item(std::move(item), chunk.segments, texts.screen_lines, texts.spoken);
    if (kept) checked.items.push_back(std::move(*kept));
  }
  return checked;
}

std::expected<std::vector<Verdict>, StageError> chunks_side_by_side(
    Completer& completer, ai::RouteStep route, std::size_t count,
    const std::function<std::expected<std::vector<Verdict>, StageError>(std::size_t)>& chunk) {
  auto results = side_by_side<std::expected<std::vector<Verdict>, StageError>>(
      count, completer.most_at_once(route), chunk);
  std::vector<Verdict> found;
  // Looked at only when side_by_side has returned, so an error in one chunk discards what the
  // others found.
  for (auto& items : results) {
    if (!items) return std::unexpected(std::move(items.error()));
    found.insert(found.end(), std::make_move_iterator(items->begin()),
                 std::make_move_iterator(items->end()));
  }
  return found;
}

// Earlier items win. With the caps {7, 4, 9} a fifth "price" item is dropped while a later
// "positive" one can still enter. The repeat test comes before the count, so a repeat takes no
// slot, and an item dropped by its cap is not in `kept`, so later ones are not compared with it.
// Each new item is compared with at most the sum of the caps, here 20.
std::vector<Verdict> keep_within_caps(
    std::vector<Verdict> items, const std::function<std::size_t(std::string_view)>& group_of,
    std::span<const std::size_t> caps,
    const std::function<bool(const Verdict&, const Verdict&)>& repeats) {
  std::vector<Verdict> kept;
  std::vector<std::size_t> counts(caps.size(), 0);
  for (Verdict& item : items) {
    if (std::ranges::any_of(kept, [&](const Verdict& k) { return repeats(k, item); })) continue;
    std::size_t& count = counts[group_of(item.kind)];
    if (count >= caps[group_of(item.kind)]) continue;
    // Counted before the move below, which may leave `item.kind` empty.
    ++count;
    kept.push_back(std::move(item));
  }
  return kept;
}

std::expected<std::vector<Verdict>, StageError> store_findings(const jobs::StageContext& context,
                                                               writing::VerdictFile file,
                                                               std::vector<Verdict> findings) {
  // Stable, so verdicts with the same time keep the order the final pass gave them.
  std::ranges::stable_sort(findings, {}, &Verdict::timestamp_ms);
  auto saved = writing::save_verdicts(context.job_dir, file, findings);
  if (!saved) return std::unexpected(StageError::permanent(saved.error().message()));
  return findings;
}

namespace {

// Sorting makes the order of the numbers in a sentence irrelevant: the values 5, 10 and 10, 5
// compare equal. Duplicates are kept, so 5, 5 differs from a single 5. The values are strings and
// sort as text, which is enough for a test of equality.
std::vector<std::string> sorted_values(std::string_view text, const text::Language& spoken) {
  std::vector<std::string> values;
  for (text::NumberReading& n : text::read_written_numbers(text, spoken))
    values.push_back(std::move(n.value));
  std::ranges::sort(values);
  return values;
}

}  // namespace

bool near_repeat(const Verdict& kept, const Verdict& item, const text::Language& spoken) {
  if (!text::near_duplicate(kept.statement, item.statement)) return false;
  // Word keys leave numbers out: "$5 a month" and "$7 a month" read alike.
  return sorted_values(kept.statement, spoken) == sorted_values(item.statement, spoken);
}

std::vector<Verdict> final_verdicts(std::vector<Verdict> found, const text::Language& spoken) {
  std::unordered_set<std::string> seen;
  std::vector<Verdict> distinct;
  // For example, A has statement s and evidence e, B has statement t and the same evidence e. B is
  // dropped for its evidence, but t is already in `seen`, so a later C with statement t goes as
  // well. One set serves both kinds of text, so a statement equal to an earlier verdict's evidence
  // also counts as seen.
  for (Verdict& v : found) {
    const std::string statement = text::normalize_for_match(v.statement);
    if (!seen.insert(statement).second) continue;
    // A statement quoted word for word from the video is its own evidence,
    // the best-backed verdict there is, not a repeat of itself.
    const std::string evidence = text::normalize_for_match(v.evidence);
    if (evidence != statement && !seen.insert(evidence).second) continue;
    distinct.push_back(std::move(v));
  }
  return keep_within_caps(std::move(distinct), verdict_group, kVerdictCaps,
                          [&](const Verdict& kept, const Verdict& item) {
                            // Kinds that share the third cap are still told apart here: near-alike
                            // statements of two such kinds both stay, and each takes one of the 9
                            // slots.
                            return kept.kind == item.kind && near_repeat(kept, item, spoken);
                          });
}

std::expected<std::vector<Verdict>, StageError> list_verdicts(
    Completer& completer, const jobs::StageContext& context,
    std::span<const media::Segment> segments, std::span<const media::FrameRecord> frames,
    uint32_t word_cap, const text::Language& spoken) {
  // A readable earlier list is the answer; anything else is listed anew.
  if (auto stored = writing::load_verdicts(context.job_dir, writing::VerdictFile::verdicts))
    return std::move(*stored);
  // A word_cap of 800 gives chunks of 800 words, one of 4000 gives 1500. The type is spelled out
  // because std::min needs both arguments to be of one type.
  const std::vector<TranscriptChunk> chunks =
      transcript_chunks(segments, std::min<uint64_t>(word_cap, kChunkWords));
  // The chunks are independent: side by side, kept in chunk order.
  auto items = chunks_side_by_side(
      completer, ai::RouteStep::outline, chunks.size(),
      [&](std::size_t i) { return chunk_verdicts(completer, context, chunks[i], frames, spoken); });
  // Returns before anything is stored, so a run after a failure does not find a partial list.
  if (!items) return std::unexpected(std::move(items.error()));
  return store_findings(context, writing::VerdictFile::verdicts,
                        final_verdicts(std::move(*items), spoken));
}

}  // namespace quillory::pipeline
