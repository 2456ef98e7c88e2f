/*
 * Collects typed items from a transcript and reduces them to one stored list. Each chunk is asked
 * for items, asked again, and has lines picked if it stayed thin; within a chunk the order
 * matters, since a later request is shown items found earlier. Chunks share nothing while they
 * run, so repeats between them are dropped only in the final pass over the joined items. A failed
 * call ends the step, while an unusable reply leaves the chunk with what it already has.
 */
#include "pipeline/steps/facts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <utility>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/steps/filters.hpp"
#include "pipeline/steps/verdicts.hpp"
#include "prompts/render.hpp"
#include "text/keys.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using writing::Verdict;

constexpr uint64_t kLocalChunkWords = 900;
constexpr uint64_t kChunkWords = 1500;
constexpr uint64_t kShortestPickedLineWords = 5;
// A chunk with fewer items than max(6, words / 60) gets the line picks.
constexpr uint64_t kFewestItems = 6;
constexpr uint64_t kWordsPerItem = 60;
// The picks asked for: min(40, max(10, words / 25)).
constexpr uint64_t kFewestPicks = 10;
constexpr uint64_t kMostPicks = 40;
constexpr uint64_t kWordsPerPick = 25;
// Groups: facts and steps, strengths, prices, problems and limits.
// Every price the video gives stays: a list article prices each of its items.
constexpr std::array<std::size_t, 4> kFactCaps = {70, 7, std::numeric_limits<std::size_t>::max(),
                                                  9};

// The result is an index into kFactCaps, so the order of the groups here and of the caps there
// must change together. An unknown kind lands in the last group and shares its cap of 9.
std::size_t fact_group(std::string_view kind) {
  if (kind == "fact" || kind == "step") return 0;
  if (kind == "positive") return 1;
  if (kind == "price") return 2;
  return 3;
}

// A routing without an "outline" entry counts as not local and so gets the larger chunks.
bool outline_runs_locally(const records::Routing& routing) {
  auto route = routing.find("outline");
  return route != routing.end() && route->second == "local";
}

// What the second facts request is shown: the problems, limits and prices.
json missing_kinds_found(const std::vector<Verdict>& items) {
  std::vector<Verdict> shown;
  std::ranges::copy_if(items, std::back_inserter(shown), [](const Verdict& v) {
    return v.kind == "negative" || v.kind == "limitation" || v.kind == "price";
  });
  return writing::serialize_verdicts(shown);
}

void append(std::vector<Verdict>& to, std::vector<Verdict> items) {
  to.insert(to.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// New items from the lines of five words or more that the model points at.
std::expected<std::vector<Verdict>, StageError> picked_facts(Completer& completer,
                                                             const jobs::StageContext& context,
                                                             const TranscriptChunk& chunk,
                                                             const std::vector<Verdict>& items,
                                                             uint64_t words) {
  // The numbers shown to the model are places in `lines`, counted from 1, and not in the chunk: if
  // the second segment is too short, the third is shown as 2. The picks must therefore be resolved
  // against `lines`.
  std::vector<media::Segment> lines;
  std::string numbered;
  for (const media::Segment& s : chunk.segments) {
    if (util::count_words(s.text) < kShortestPickedLineWords) continue;
    lines.push_back(s);
    if (!numbered.empty()) numbered += '\n';
    numbered += fmt::format("{}. {}", lines.size(), util::unicode::trim(s.text));
  }
  // Unlike the second facts request, this one is shown the statements of every kind found so far.
  json found = json::array();
  for (const Verdict& v : items) found.push_back(v.statement);
  // A chunk of 1500 words gives 60 and is held to 40, one of 900 gives 36, and one of 200 gives 8
  // and is raised to 10.
  json values = {{"lines", numbered},
                 {"found", found},
                 {"max", std::min(kMostPicks, std::max(kFewestPicks, words / kWordsPerPick))}};
  auto prompt =
      prompts::render_prompt(step_settings(StructuredStep::pick_lines).template_name, values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));

  auto answer = structured_call<writing::Picks>(completer, call_spec(StructuredStep::pick_lines),
                                                std::nullopt, *prompt, writing::picks_schema(),
                                                no_check<writing::Picks>);
  if (!answer) return std::unexpected(failed_call_error(context, std::move(answer.error())));
  auto log = util::get_logger(kFindingsLogTarget);
  // The picks are an extra, so an unusable reply adds nothing and the chunk keeps its earlier
  // items.
  if (!answer->accepted) {
    log->warn("the lines could not be picked ({})", answer->reasons);
    return std::vector<Verdict>{};
  }
  const writing::Picks& picks = answer->accepted->reply;
  std::vector<Verdict> added = facts_from_picks(picks.picks, lines, items);
  log->info("facts: {} taken from {} line(s) the model pointed at", added.size(),
            picks.picks.size());
  return added;
}

// The two facts requests of a chunk (the second only after items were
// kept), then the line picks when the chunk still has few items.
std::expected<std::vector<Verdict>, StageError> chunk_facts(
    Completer& completer, const jobs::StageContext& context, const TranscriptChunk& chunk,
    std::span<const media::FrameRecord> frames, const CallSpec& call_settings,
    const text::Language& spoken) {
  const ChunkTexts texts = chunk_texts(chunk, frames, spoken);
  std::vector<Verdict> items;
  auto log = util::get_logger(kFindingsLogTarget);
  for (bool first : {true, false}) {
    // With nothing kept from the first request the second is skipped, and the chunk goes straight
    // on to the line picks.
    if (!first && items.empty()) break;
    json found = first ? json::array() : missing_kinds_found(items);
    auto asked =
        ask_chunk(completer, context, StructuredStep::facts, call_settings, chunk, texts, found);
    if (!asked) return std::unexpected(std::move(asked.error()));
    // Leaves only the loop: items of the first request survive an unusable second reply, and the
    // line picks can still follow.
    if (asked->unusable) {
      log->warn("the facts could not be listed ({})", *asked->unusable);
      break;
    }
    append(items, std::move(asked->items));
  }

  const uint64_t words = util::count_words(chunk.segments);
  // A chunk of 1500 words needs max(6, 25) = 25 items to skip the picks, so 24 still trigger them;
  // one of 300 words gives 5 and needs the minimum of 6.
  if (items.size() >= std::max(kFewestItems, words / kWordsPerItem)) return items;
  auto picked = picked_facts(completer, context, chunk, items, words);
  if (!picked) return std::unexpected(std::move(picked.error()));
  append(items, std::move(*picked));
  return items;
}

}  // namespace

bool same_kind_group(std::string_view a, std::string_view b) {
  return fact_group(a) == fact_group(b);
}

std::vector<Verdict> final_facts(std::vector<Verdict> found, const text::Language& spoken) {
  std::unordered_set<std::string> seen;
  std::vector<Verdict> distinct;
  for (Verdict& v : found) {
    // The first occurrence wins and keeps its kind: a statement found as a fact and later as a
    // price stays a fact and counts towards that group's cap. A repeat is not moved from and goes
    // away with `found`.
    if (seen.insert(text::normalize_for_match(v.statement)).second)
      distinct.push_back(std::move(v));
  }
  return keep_within_caps(
      std::move(distinct), fact_group, kFactCaps, [&](const Verdict& kept, const Verdict& item) {
        // The group is tested first, so a strength and a problem in similar words both stay, and
        // the text comparison is skipped for such pairs.
        return same_kind_group(kept.kind, item.kind) && near_repeat(kept, item, spoken);
      });
}

std::expected<std::vector<Verdict>, StageError> extract_facts(
    Completer& completer, const jobs::StageContext& context,
    std::span<const media::Segment> segments, std::span<const media::FrameRecord> frames,
    uint32_t chunk_cap, const text::Language& spoken) {
  // A readable earlier list is the answer; anything else is extracted anew.
  if (auto stored = writing::load_verdicts(context.job_dir, writing::VerdictFile::facts))
    return std::move(*stored);
  const bool local = outline_runs_locally(context.job.routing);
  const CallSpec call_settings = facts_call_spec(context.job.routing);
  // The cap can only shrink a chunk: 1200 gives 1200 words on a route that is not local, but
  // leaves a local one at 900.
  const uint64_t chunk_words =
      std::min<uint64_t>(local ? kLocalChunkWords : kChunkWords, chunk_cap);

  const std::vector<TranscriptChunk> chunks = transcript_chunks(segments, chunk_words);
  // The chunks run at the same time and borrow the same texts, frames and settings by reference,
  // so the body may only read them; each call builds its own item list.
  auto found =
      chunks_side_by_side(completer, call_settings.route, chunks.size(), [&](std::size_t i) {
        return chunk_facts(completer, context, chunks[i], frames, call_settings, spoken);
      });
  if (!found) return std::unexpected(std::move(found.error()));
  // Reached only when no chunk failed. Storing a partial list earlier would be harmful, since the
  // next run takes a readable file as the full answer.
  return store_findings(context, writing::VerdictFile::facts,
                        final_facts(std::move(*found), spoken));
}

}  // namespace quillory::pipeline
