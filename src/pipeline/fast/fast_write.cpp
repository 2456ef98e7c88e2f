/*
 * Turns a video's transcript into an article draft in two model steps, first taking the facts out
 * and then writing the whole article from them, and passes the draft on to assemble_fast_article.
 * One FastDraft carries the state: draft_fast_article fills it field by field, and each step reads
 * what the earlier ones stored. The order therefore matters: the facts come before their joined
 * text, that text before the sizing and the known numbers, and all of these before the prompt and
 * the reply check. Failures travel up as StageError values, either permanent or retryable.
 */
#include "pipeline/fast/fast_write.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "brand/voice.hpp"
#include "media/frames_file.hpp"
#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "pipeline/common/answer_causes.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/fast/fast_assembly.hpp"
#include "pipeline/steps/facts.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "prompts/system_prompt.hpp"
#include "text/fixed_lists.hpp"
#include "text/term_context.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using writing::Verdict;

// The facts step reads the transcript in chunks of at most this many words.
constexpr uint32_t kFactsChunkWords = 6000;
// With two facts the stage fails in take_facts; three are enough to go on.
constexpr std::size_t kFewestFacts = 3;
// Facts of 1,000 words ask for an article of 2,200 words, before the floor and the cap are
// applied.
constexpr double kWordsPerFactWord = 2.2;
// Facts of 100 words would ask for only 220 words, which this raises to 500; a length cap below
// 500 still wins.
constexpr uint32_t kFewestWords = 500;

constexpr std::string_view kTwoSections = "write at least two sections, each with text";

// The paragraph texts and list items (joined with one space) of the
// sections, every other block as "", all joined with one space.
std::string section_block_texts(std::span<const writing::FastSection> sections) {
  std::string out;
  // A flag is needed because testing `out` for empty would lose the separator after a first block
  // that adds no text.
  bool first = true;
  for (const writing::FastSection& section : sections) {
    for (const writing::Block& block : section.blocks) {
      // The space keeps a number that ends one block from running into one that starts the next:
      // "12" and "5" must not be read as "125" by the number check.
      if (!first) out += ' ';
      first = false;
      if (const auto* p = std::get_if<writing::Paragraph>(&block)) {
        out += p->text;
      } else if (const auto* list = std::get_if<writing::List>(&block)) {
        out += fmt::format("{}", fmt::join(list->items, " "));
      }
    }
  }
  return out;
}

// The framing's parts with the sections after the introduction, then the lists.
std::vector<WrittenPart> fast_article_parts(const writing::FastArticle& reply) {
  std::vector<WrittenPart> sections;
  for (const writing::FastSection& section : reply.sections)
    sections.push_back(section_part(section.heading, section.blocks));
  std::vector<WrittenPart> parts = framing_parts({.summary = reply.summary,
                                                  .intro = reply.intro,
                                                  .conclusion = reply.conclusion,
                                                  .faq = reply.faq,
                                                  .meta_title = reply.meta_title,
                                                  .meta_description = reply.meta_description},
                                                 std::move(sections));
  parts.push_back(lists_part(text::extras_items(reply.lists)));
  return parts;
}

// Every text of the reply a reader sees, for the never-use check;
// `body` holds the summary, framing and block texts already.
std::string never_use_text(const writing::FastArticle& reply, std::string_view body) {
  std::string out =
      fmt::format("{}\n{}\n{}\n{}", reply.title, reply.meta_title, reply.meta_description, body);
  // Headings and FAQ texts are added here because `body` does not hold them.
  for (const writing::FastSection& section : reply.sections) out += "\n" + section.heading;
  for (const writing::FaqItem& item : reply.faq) out += "\n" + item.question + "\n" + item.answer;
  return out;
}

// At most 100 hours: it sizes the article and its sections' ranges.
int64_t video_duration(const std::optional<media::SourceInfo>& source,
                       std::span<const media::Segment> segments) {
  // The source's own duration wins when it is positive; a missing source or a zero duration falls
  // through to the transcript.
  if (source && source->duration_ms > 0) return media::working_duration_ms(source->duration_ms);
  // std::ranges::max must not be called on an empty range, so a transcript without segments
  // returns 0 first.
  if (segments.empty()) return 0;
  // Takes the latest end, not the end of the last segment: ends of 9,000 and 7,000 ms give 9,000.
  return media::working_duration_ms(std::ranges::max(segments, {}, &media::Segment::end_ms).end_ms);
}

// The inputs of the run: the transcript required, frames and source not.
std::expected<FastDraft, StageError> read_inputs(const jobs::StageContext& context) {
  auto transcript = media::load_transcript(context.job_dir);
  if (!transcript) return std::unexpected(StageError::permanent(transcript.error().message()));
  FastDraft draft;
  draft.transcript = std::move(*transcript);
  // Frames that fail to load become an empty list, so the article is then written without any
  // screen text.
  draft.frames = media::load_frames(context.job_dir).value_or(std::vector<media::FrameRecord>{});
  std::optional<media::SourceInfo> source;
  // A failed load is dropped here: the title then stays unset and the duration comes from the
  // transcript.
  if (auto info = media::load_source_info(context.job_dir)) source = std::move(*info);
  if (source) draft.video_title = source->title;
  draft.duration_ms = video_duration(source, draft.transcript.segments);
  return draft;
}

// The facts step and the reading of the known numbers both take their language from here, so they
// cut and read the speech by the same rules.
text::Language spoken(const FastDraft& draft) {
  return spoken_language_of(draft.transcript.language);
}

// A short list stored by the facts step would end every retry the same
// way; without the file a retry takes the facts out again.
StageError too_few_facts(const jobs::StageContext& context, const FastDraft& draft) {
  std::error_code ec;
  // The error_code overload reports a failure without throwing. A file that is not there is no
  // error, so it causes no warning.
  std::filesystem::remove(context.job_dir / writing::kFactsFile, ec);
  if (ec) {
    util::get_logger(kFastLogTarget)
        ->warn("the short facts list could not be removed ({}); a retry reads it again",
               ec.message());
  }
  return StageError::permanent(text::too_few_facts_message(
      util::count_words(draft.transcript.segments),
      step_model_place(context.job, step_settings(StructuredStep::facts).route)));
}

std::expected<std::vector<Verdict>, StageError> take_facts(Completer& completer,
                                                           const jobs::StageContext& context,
                                                           const FastDraft& draft) {
  // The draft's transcript and frames must be loaded by now; the draft itself is only read, and
  // the caller stores the facts in it.
  auto facts = extract_facts(completer, context, draft.transcript.segments, draft.frames,
                             kFactsChunkWords, spoken(draft));
  if (!facts) return std::unexpected(std::move(facts.error()));
  if (facts->size() < kFewestFacts) return std::unexpected(too_few_facts(context, draft));
  return std::move(*facts);
}

// The user message and the system text of the call.
std::expected<std::pair<std::string, std::string>, StageError> call_texts(
    const jobs::StageContext& context, const FastDraft& draft) {
  const records::JobOptions& options = context.job.options;
  // The template reads the values under these keys, so renaming one here needs the same change
  // there. A job without a focus keyword passes "".
  const json values = {{"content_type", prompts::content_type_prompt_name(options.content_type)},
                       {"facts", fact_prompt_items(draft.facts)},
                       {"video_title", draft.video_title},
                       {"given_keyword", options.focus_keyword.value_or("")},
                       {"min_sections", draft.sizing.min_sections},
                       {"max_sections", draft.sizing.max_sections},
                       {"words", draft.sizing.words}};
  auto prompt =
      prompts::render_prompt(step_settings(StructuredStep::fast_article).template_name, values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  // The system text gets the length cap as the article's target, not words.
  auto system = prompts::render_system_prompt(prompts::system_prompt_input(
      options, draft.translating, draft.sizing.words_per_section, draft.sizing.length_cap));
  if (!system) return std::unexpected(std::move(system.error()));
  return std::pair{std::move(*prompt), std::move(*system)};
}

std::expected<writing::FastArticle, StageError> write_reply(Completer& completer,
                                                            const jobs::StageContext& context,
                                                            const FastDraft& draft) {
  auto texts = call_texts(context, draft);
  if (!texts) return std::unexpected(std::move(texts.error()));
  // The lambda refers to `draft` and `context` instead of copying them, so it must not outlive
  // this call.
  ReplyCheck<writing::FastArticle> check = [&](const writing::FastArticle& reply) {
    return fast_article_problems(reply, draft.known, draft.language, draft.judge,
                                 context.job.options.brand_voice_avoid);
  };
  // The pair holds the user message first and the system text second, while the call takes the
  // system text first; hence `second` before `first`.
  auto answer = structured_call<writing::FastArticle>(
      completer, fast_article_call_spec(draft.sizing.words), texts->second, texts->first,
      writing::fast_article_schema(), check);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A call can succeed and still bring no accepted reply, so this is tested apart from the error
  // above; what follows turns the reasons into a log line and a failure message.
  if (answer->accepted) return std::move(answer->accepted->reply);
  util::get_logger(kFastLogTarget)
      ->warn("the article could not be written from the facts: {}", answer->reasons);
  const std::string sentence = unusable_failure(
      "The article", answer->why,
      step_model_place(context.job, step_settings(StructuredStep::fast_article).route));
  // The same model cuts off or refuses again: only what may differ is retried.
  const bool again = answer->why != Unusable::cut_off && answer->why != Unusable::refused;
  return std::unexpected(again ? StageError::retryable(sentence) : StageError::permanent(sentence));
}

}  // namespace

// Gets the article's length from the amount of facts, then the section counts from that length.
// With a cap of 1,500, facts of 1,000 words give 2,200 and are cut to 1,500, while facts of 100
// words give 220 and are raised to 500. The cap is applied last, so it also beats the floor.
FastSizing fast_sizing(uint64_t facts_words, const records::JobOptions& options,
                       int64_t duration_ms) {
  // The outline's sizing rule, applied once for the cap and once for words.
  const uint32_t cap = outline_size(options, duration_ms).target_words;
  // The clamp comes before the cast because converting a double outside the range of uint32_t is
  // undefined.
  const double from_facts = std::clamp(kWordsPerFactWord * static_cast<double>(facts_words), 0.0,
                                       double{std::numeric_limits<uint32_t>::max()});
  const uint32_t words = std::min(std::max(static_cast<uint32_t>(from_facts), kFewestWords), cap);
  // The second pass works on a copy with the final word count as its target, so the section counts
  // fit the length really asked for and not the cap; the job's own options stay unchanged.
  records::JobOptions sized = options;
  sized.target_words = words;
  const OutlineSize size = outline_size(sized, duration_ms);
  // Words per section is a whole-number division by the largest section count, so 1,500 words in
  // at most 7 sections give 214. The std::max keeps a count of 0 from dividing by zero.
  return {.length_cap = cap,
          .words = words,
          .min_sections = size.min_sections,
          .max_sections = size.max_sections,
          .words_per_section = words / std::max<uint32_t>(size.max_sections, 1),
          .max_tokens = fast_article_call_spec(words).max_tokens};
}

// Minutes are not carried into hours: 3,725,000 ms is 3,725 s and gives "62:05". Parts of a second
// are cut off, and a negative time gives "00:00".
std::string fact_clock_time(int64_t timestamp_ms) {
  const int64_t seconds = std::max<int64_t>(timestamp_ms / 1000, 0);
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

// The id is the position plus 1, and the reply cites facts by it. The list must therefore keep its
// order from here until the assembly has turned the ids back into positions.
json fact_prompt_items(std::span<const Verdict> facts) {
  json items = json::array();
  for (std::size_t i = 0; i < facts.size(); ++i) {
    items.push_back({{"id", i + 1},
                     {"time", fact_clock_time(facts[i].timestamp_ms)},
                     {"kind", facts[i].kind},
                     {"statement", facts[i].statement}});
  }
  return items;
}

// One statement per line, with no newline at the end and "" for no facts. The result sizes the
// article and adds its numbers to the known ones.
std::string facts_text(std::span<const Verdict> facts) {
  std::string text;
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (i > 0) text += '\n';
    text += facts[i].statement;
  }
  return text;
}

// Collects the problems of all checks instead of stopping at the first, so that one answer can
// name everything to change. An empty result means that no check objected.
std::vector<std::string> fast_article_problems(const writing::FastArticle& reply,
                                               const text::TextIndex& known,
                                               const text::Language& language,
                                               const LanguageJudge& judge,
                                               std::span<const std::string> avoid) {
  std::vector<std::string> problems;
  // Too few sections and a section without blocks share one message, which is added once even when
  // both are true.
  if (reply.sections.size() < 2 ||
      std::ranges::any_of(reply.sections,
                          [](const writing::FastSection& s) { return s.blocks.empty(); })) {
    problems.emplace_back(kTwoSections);
  }
  const std::string checked = fmt::format("{} {} {} {}", reply.summary, reply.intro,
                                          reply.conclusion, section_block_texts(reply.sections));
  // Only the summary, intro, conclusion and block texts are read for numbers here. The FAQ is not
  // among them; reply_faq filters its answers by known numbers during the assembly.
  const std::vector<text::NumberReading> unknown =
      text::unknown_numbers(checked, known.numbers, language);
  if (!unknown.empty()) {
    problems.push_back(
        fmt::format("these numbers are not in the facts: {}. Use only numbers from the facts",
                    text::written_forms(unknown)));
  }
  std::ranges::move(wrong_language_problems(judge, fast_article_parts(reply)),
                    std::back_inserter(problems));
  // Runs over a wider text than the number check: `checked` plus the titles, the meta description,
  // the headings and the FAQ.
  if (auto avoided = brand::never_use_words_problem(avoid, never_use_text(reply, checked)))
    problems.push_back(std::move(*avoided));
  return problems;
}

std::expected<FastDraft, StageError> draft_fast_article(Completer& completer,
                                                        jobs::StageContext& context) {
  auto draft = read_inputs(context);
  if (!draft) return draft;
  jobs::report_progress(context, 0.05, "taking the facts out of the video");
  auto facts = take_facts(completer, context, *draft);
  if (!facts) return std::unexpected(std::move(facts.error()));
  draft->facts = std::move(*facts);
  // Has to follow the facts and come before the sizing and the known numbers, which both read it.
  draft->facts_text = facts_text(draft->facts);
  jobs::report_progress(context, 0.35, "writing the article");

  draft->sizing =
      fast_sizing(util::count_words(draft->facts_text), context.job.options, draft->duration_ms);
  const text::Language video_language = spoken(*draft);
  // A number counts as known when it was said, shown on screen or, by the next statement, stands
  // in a fact. All three are read by the rules of the video's language, while the reply is later
  // read by the article's.
  draft->known = text::add_numbers_of_texts(
      text::numbers_said_in_transcript(draft->transcript.segments, video_language),
      text::collect_frame_screen_texts(draft->frames), video_language);
  draft->known.numbers.add_text(draft->facts_text, video_language);
  const prompts::ArticleLanguage article = job_article_language(context);
  draft->translating = article.translating();
  // Without a language code the text rules fall back to English, but the judge is given the
  // missing code as it is.
  draft->language = text::Language(article.code().value_or("en"));
  draft->judge = LanguageJudge::of(article.code());
  auto reply = write_reply(completer, context, *draft);
  if (!reply) return std::unexpected(std::move(reply.error()));
  draft->reply = std::move(*reply);
  return draft;
}

std::expected<void, StageError> run_fast_write(const PipelineServices& services,
                                               jobs::StageContext& context) {
  // One completer serves both the drafting and the assembly, so both run under the same stage
  // cancel token. `services.ai` must not be null, as it is dereferenced here.
  RoutedCompleter completer(*services.ai, context, stage_cancel_token(context));
  auto draft = draft_fast_article(completer, context);
  if (!draft) return std::unexpected(std::move(draft.error()));
  return assemble_fast_article(completer, context, std::move(*draft));
}

}  // namespace quillory::pipeline
