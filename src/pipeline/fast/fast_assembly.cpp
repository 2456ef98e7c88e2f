/*
 * Turns a drafted reply into the stored article in one pass that must keep its order. The reply's
 * sections become the body first, then the body and the framing texts are held to the facts, the
 * fixed lists are joined on, and the result is polished, proofread, counted, gated and saved. A
 * failed fact check leaves the text in place, while an error from the FAQ step, proofreading, the
 * gate or the save ends the run. The model steps share one CallContext, whose notes become job
 * warnings near the end.
 */
#include "pipeline/fast/fast_assembly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <utility>

#include "pipeline/common/answer_causes.hpp"
#include "pipeline/common/avoided_words.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/fast/caption_translation.hpp"
#include "pipeline/common/step_notes.hpp"
#include "pipeline/fast/figures.hpp"
#include "pipeline/frames/frames_note.hpp"
#include "pipeline/steps/faq.hpp"
#include "pipeline/steps/ground_check.hpp"
#include "pipeline/steps/proofread.hpp"
#include "prompts/languages.hpp"
#include "text/article_checks.hpp"
#include "text/article_polish.hpp"
#include "text/checks.hpp"
#include "text/copied_verdicts.hpp"
#include "text/intro_names.hpp"
#include "text/names.hpp"
#include "text/removals.hpp"
#include "text/section_sentences.hpp"
#include "text/verdict_sections.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/fixed_texts.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using records::ContentType;
using writing::Article;
using writing::ArticleSection;

// Both checks build on this text: the body check sends it alone, and the framing check adds the
// article below it.
std::string facts_source(std::string_view facts_text) {
  return fmt::format("The facts of the video:\n{}", facts_text);
}

std::string brief_of(const CallContext& context) {
  return context.options.extra_instructions.value_or("");
}

void warn_unchecked(const StageError& error) {
  util::get_logger(kFastLogTarget)
      ->warn("the fact check could not run ({}); the text stays unchecked", error.text());
}

// Called once for each sentence of a failed batch, so the search keeps a section with twelve such
// sentences, or one that spans two failed batches, at a single warning.
void mark_unchecked(ArticleSection& section) {
  if (std::ranges::find(section.warnings, kUncheckedSection) == section.warnings.end())
    section.warnings.emplace_back(kUncheckedSection);
}

// Talks get no figures in build_body and no seo_problems report in finish_search_data.
bool is_talk(ContentType type) {
  return type == ContentType::podcast || type == ContentType::interview;
}

text::Translating translating_of(const FastDraft& draft) {
  return draft.translating ? text::Translating::yes : text::Translating::no;
}

// The two counts stay readable after the sections have been moved into the article; the last log
// line and the generation record need them.
struct CheckedBody {
  std::vector<ArticleSection> sections;
  uint64_t key_facts = 0;  // appended by append_missing_key_facts
  uint64_t removed = 0;    // sentences the body check took out
};

// Steps 2 to 7: the body from the reply's sections, with its key facts,
// figures and merges, before the body check.
CheckedBody build_body(FastDraft& draft, const text::CopiedVerdicts& facts,
                       const FastVocabulary& vocabulary, const CallContext& call) {
  // Moves the sections out of the draft, so nothing later may read draft.reply.sections. The
  // reply's other fields stay whole for the framing, the FAQ, the lists and the titles.
  BodySections body = build_body_sections(std::move(draft.reply.sections), draft, vocabulary);
  CheckedBody checked;
  // None in a translated article: its text never backs the facts word for
  // word, so they would all come back in the video's language.
  checked.key_facts =
      append_missing_key_facts(body.sections, facts.verdicts(), body.fact_sets, draft.language);
  checked.sections = std::move(body.sections);
  // Captions are translated after the figures are placed, because the translation works on the
  // sections that now hold them.
  if (!is_talk(call.options.content_type)) {
    place_section_figures(checked.sections, draft.frames);
    translate_figure_captions(checked.sections, draft.judge, call);
  }
  // Merging can shift the sections' positions. It has to wait until the key facts are in, since
  // those are placed through fact_sets, which match the sections by index.
  text::merge_thin_sections(checked.sections, draft.language,
                            thin_sections_of(call.options.content_type));
  return checked;
}

// Steps 9 and 10: the fixed lists around the body, list headings numbered.
void add_lists(std::vector<ArticleSection>& sections, const FastDraft& draft,
               const text::CopiedVerdicts& facts, const FastVocabulary& vocabulary,
               const jobs::StageContext& context) {
  // Runs twice for one article, on the unchecked copy and on the checked body. The draft is const
  // and add_fixed_lists takes the lists by value, so both runs start from the same reply lists.
  const records::JobOptions& options = context.job.options;
  add_fixed_lists(sections, options.content_type, job_first_person(options), draft.reply.lists,
                  facts, vocabulary.names, writing::fixed_texts(draft.language.code()),
                  draft.language, text::strip_title_tail(draft.video_title));
  // Numbering comes after the lists, because add_fixed_lists may fold a body section away and
  // would otherwise leave a gap in the numbers.
  if (options.content_type == ContentType::listicle) number_list_headings(sections);
}

std::vector<text::FramingField> reply_fields(std::span<const writing::FaqItem> faq) {
  std::vector<text::FramingField> out;
  for (const writing::FaqItem& item : faq) {
    out.push_back({"faq", item.question});
    out.push_back({"faq", item.answer});
  }
  return out;
}

// Gives the same labels as reply_fields, so that a before and an after list can be compared field
// by field. An empty FramingTexts adds three empty fields, which hold no text to report.
std::vector<text::FramingField> fields_of(const FramingTexts& framing,
                                          std::span<const writing::FaqItem> faq) {
  std::vector<text::FramingField> out = {
      {"summary", framing.summary}, {"intro", framing.intro}, {"conclusion", framing.conclusion}};
  for (const writing::FaqItem& item : faq) {
    out.push_back({"faq", item.question});
    out.push_back({"faq", item.answer});
  }
  return out;
}

// The record travels beside the texts because no Article exists yet; assemble_fast_article moves
// it into the article's removals later.
struct Framed {
  FramingTexts framing;
  std::vector<writing::FaqItem> faq;
  std::vector<writing::Removal> record;  // what the steps took out of the reply's framing
};

// Steps 11 to 14: the reply's framing and FAQ for `sections` (the body with
// its lists), checked against the facts and those sections.
Framed framed(const FastDraft& draft, const FastVocabulary& vocabulary,
              std::span<const ArticleSection> sections, const CallContext& call) {
  // Reads the reply without changing it, so a second run for a changed body starts again from the
  // texts as the model wrote them.
  Framed out;
  out.framing = framing_texts(draft.reply, draft, vocabulary.names, sections, &out.record);
  out.faq = reply_faq(draft.reply.faq, draft, call.options, vocabulary.names);
  text::note_removed_fields(
      out.record,
      {"reply_faq",
       "the question or its answer is empty, in the first person, speaks of the "
       "presenter, holds a number the facts do not, or the FAQ is full"},
      reply_fields(draft.reply.faq), fields_of({}, out.faq), draft.language);
  // The check edits the framing and the FAQ in place. These copies are what its result is compared
  // with to record the sentences it took out.
  const FramingTexts before = out.framing;
  const std::vector<writing::FaqItem> before_faq = out.faq;
  check_framing_against_facts(out.framing, out.faq, sections, draft.facts_text, draft.language,
                              call);
  text::note_removed_fields(
      out.record,
      {"check_framing_against_facts", "the fact check found it unsupported by the article"},
      fields_of(before, before_faq), fields_of(out.framing, out.faq), draft.language);
  return out;
}

// Steps 8 to 14. The framing check reads the body, which the body check may
// change, so it runs beside the body check on the body as it stands before;
// that answer is kept when the body check changed no text, and the
// framing is checked once more against the checked body otherwise.
Framed check_body_and_framing(CheckedBody& body, const FastDraft& draft,
                              const text::CopiedVerdicts& facts, const FastVocabulary& vocabulary,
                              const jobs::StageContext& context, const CallContext& call) {
  // The framing side needs its own copy: the body check rewrites body.sections while the other
  // call may still be reading. The lists go on the copy too, so the framing is judged against a
  // full article.
  std::vector<ArticleSection> unchecked = body.sections;
  add_lists(unchecked, draft, facts, vocabulary, context);
  // The first callable changes body.sections and the second reads the unchecked copy, so the two
  // share no sections. The limit is the number of calls the ground check's route takes at once.
  auto [removed, early] = both_at_once(
      call.completer.most_at_once(step_settings(StructuredStep::ground_check).route),
      [&] {
        // The edit runs inside a callback handed to noted_sections, so the count gets out through
        // this variable.
        uint64_t taken = 0;
        text::noted_sections(
            {"check_body_against_facts",
             "the fact check found it unsupported by the video's facts, or a repeat"},
            body.sections, draft.language, [&](std::vector<ArticleSection>& all) {
              taken = check_body_against_facts(all, draft.facts_text, draft.language, call);
            });
        return taken;
      },
      [&] { return framed(draft, vocabulary, unchecked, call); });
  body.removed = removed;
  // The lists are built anew and not taken from the copy, since add_fixed_lists works from the
  // sections it is given and the check may have changed them.
  add_lists(body.sections, draft, facts, vocabulary, context);
  // Both sides carry their lists by now, so equal text means the early answer was judged against
  // what will be published. If the check took out two sentences, the texts differ and early is
  // dropped with its record, so no removal is recorded twice.
  if (text::join_record_texts(body.sections) == text::join_record_texts(unchecked)) return early;
  return framed(draft, vocabulary, body.sections, call);
}

// Steps 15 to 17: the article-wide polish, the FAQ step and proofreading;
// returns the corrections proofreading made.
std::expected<uint64_t, StageError> polish_and_review(Article& article, const FastDraft& draft,
                                                      const jobs::StageContext& context,
                                                      const CallContext& call) {
  const records::JobOptions& options = context.job.options;
  // Faces count as shown for the off setting alone; any other value of hide_faces hides them.
  const text::Faces faces =
      options.hide_faces == records::HideFaces::off ? text::Faces::shown : text::Faces::hidden;
  text::polish_article_text(article, draft.frames, text::strip_title_tail(draft.video_title),
                            faces);
  // Runs before the FAQ step and proofreading, so that neither works on parts that are about to
  // go.
  text::drop_empty_and_repeated_parts(article, text::WritePath::fast);
  if (auto faq = write_faq(call.completer, options, article, translating_of(draft), draft.judge,
                           call.notes);
      !faq)
    return std::unexpected(std::move(faq.error()));
  // Comes after write_faq, so the article it is given already holds the final FAQ. Its error goes
  // to the caller unchanged, unlike a failed fact check, which the article survives.
  return proofread_article(call.completer, options, article, call.notes);
}

// Step 18: list counts in the titles and the search-engine report.
void finish_search_data(Article& article, const writing::FastArticle& reply,
                        const records::JobOptions& options, uint64_t corrections) {
  // A keyword set on the job wins exactly as given. The reply's keyword is trimmed and may be
  // empty.
  const std::string keyword = options.focus_keyword
                                  ? *options.focus_keyword
                                  : std::string(util::unicode::trim(reply.focus_keyword));
  // Counted here, after merging, checking and clean-up, because any of them may have changed the
  // number of items. If five are left, both titles are given the count 5 whatever the model wrote.
  if (options.content_type == ContentType::listicle) {
    const uint64_t items = count_items_without_dash_prefix(article.sections);
    article.title = text::set_leading_count(article.title, items);
    article.seo.meta_title = text::set_leading_count(article.seo.meta_title, items);
  }
  std::vector<std::string> problems;
  // Courses and talks skip this report, but add_empty_search_data_issues below still runs for
  // them.
  if (options.content_type != ContentType::course && !is_talk(options.content_type))
    problems = text::seo_problems(article, keyword);
  add_empty_search_data_issues(article, problems);
  // Relies on fast_article_fields having set generation; it is dereferenced without a test.
  article.generation->seo_issues = std::move(problems);
  article.generation->language_corrections = corrections;
}

// Steps 19 and 20: the gate, the file, the last progress.
std::expected<void, StageError> gate_and_save(Article& article, const FastDraft& draft,
                                              jobs::StageContext& context, uint64_t removed,
                                              uint64_t corrections) {
  text::noted_article({"clean_article_sections", "an empty part, or a repeat of another part"},
                      article, [](Article& a) { text::clean_article_sections(a); });
  // Worked out after the cleaning above, which may itself empty a part, so the warnings describe
  // the article as it will be saved.
  const std::vector<std::string> empty_parts = empty_framing_warnings(article);
  add_article_warnings(article, empty_parts);
  add_job_warnings(article, empty_parts);
  const std::vector<std::string> wrong_language = wrong_language_warnings(draft.judge, article);
  add_article_warnings(article, wrong_language);
  add_job_warnings(article, wrong_language);
  add_job_warnings(article, avoided_word_warnings(article, context.job.options.brand_voice_avoid));
  // Placed after the last step that notes removals, so that those of clean_article_sections are
  // there to gather.
  writing::gather_removals(article);
  // The gate and too_few_facts_message must get the same word count and the same writer. An empty
  // answer is recognised by comparing the two whole messages, and a difference in either argument
  // would break the match.
  const uint64_t spoken_words = util::count_words(draft.transcript.segments);
  const text::ModelPlace writer =
      step_model_place(context.job, step_settings(StructuredStep::fast_article).route);
  if (auto gate = text::check_article_quality(article, spoken_words, writer); !gate) {
    // The facts step found enough: an article with nothing to show is the
    // writer's empty answer, not a lack of facts.
    const bool nothing_written = gate.error() == text::too_few_facts_message(spoken_words, writer);
    return std::unexpected(StageError::permanent(
        nothing_written ? unusable_failure("The article", Unusable::empty, writer)
                        : std::move(gate.error())));
  }
  util::get_logger(kFastLogTarget)
      ->info("fast mode: {} facts, {} sentence(s) removed by the check, {} correction(s)",
             draft.facts.size(), removed, corrections);
  // A stop that ended a check (which the article does without) leaves no
  // article behind: the stage runs again.
  if (stop_requested(context)) return std::unexpected(StageError::interrupted());
  auto saved = writing::save_article(context.job_dir / writing::kArticleFile, article);
  if (!saved) return std::unexpected(StageError::permanent(saved.error().message()));
  jobs::report_progress(context, 1.0,
                        fmt::format("{} words", writing::count_article_words(article)));
  return {};
}

}  // namespace

// The requests read a flat list of sentences, and the sections are touched only after side_by_side
// has returned. Warnings and removals are therefore written by the calling thread alone.
uint64_t check_body_against_facts(std::vector<ArticleSection>& sections,
                                  std::string_view facts_text, const text::Language& language,
                                  const CallContext& context) {
  std::vector<std::string> entries;
  // Runs parallel to entries: if section 0 has three sentences and section 1 has two, it holds 0,
  // 0, 0, 1, 1.
  std::vector<std::size_t> owners;  // the section of each entry
  for (std::size_t i = 0; i < sections.size(); ++i) {
    for (std::string& s : text::paragraph_sentences(sections[i].blocks, language)) {
      entries.push_back(std::move(s));
      owners.push_back(i);
    }
  }
  const std::string source = facts_source(facts_text);
  const std::string brief = brief_of(context);
  // The batches are views into entries, which must not change while the requests run.
  const std::span<const std::string> all = entries;
  // Rounds up: 300 sentences give (300 + 139) / 140 = 3 batches of 140, 140 and 20. No sentences
  // give 139 / 140 = 0, so no request is made.
  const std::size_t batches = (entries.size() + kBodyCheckBatch - 1) / kBodyCheckBatch;
  using Checked = std::expected<GroundResult, StageError>;
  std::vector<Checked> results = side_by_side<Checked>(
      batches, context.completer.most_at_once(step_settings(StructuredStep::ground_check).route),
      [&](std::size_t b) {
        const std::size_t first = b * kBodyCheckBatch;
        const std::size_t count = std::min(kBodyCheckBatch, entries.size() - first);
        return ground_check_call(source, brief, "", all.subspan(first, count), context,
                                 Framing::no);
      });
  // Holds sentence numbers that start at 1 and run across all sections, the form
  // remove_checked_sentences expects.
  std::unordered_set<uint64_t> removed;
  uint64_t unsupported = 0;
  for (std::size_t b = 0; b < batches; ++b) {
    const std::size_t first = b * kBodyCheckBatch;
    const std::size_t count = std::min(kBodyCheckBatch, entries.size() - first);
    // A failed batch costs only its own findings; what the other batches flagged is still used,
    // and its sentences still count in the total tested below.
    if (!results[b]) {
      warn_unchecked(results[b].error());
      for (std::size_t e = first; e < first + count; ++e) mark_unchecked(sections[owners[e]]);
      continue;
    }
    // A miss is a result and not an error, so it becomes a note for the whole job and puts no
    // warning on the sections.
    if (results[b]->miss) {
      note_fallback(context.notes, "The fact check of part of the article's sections",
                    *results[b]->miss, "that part is kept as written, unchecked");
    }
    // A batch numbers its sentences from 1. Number 3 of the second batch is 140 + 3 = 143, the
    // 143rd sentence of the body.
    for (uint64_t n : results[b]->flagged) removed.insert(first + n);
    unsupported += results[b]->unsupported.size();
  }
  // The limit is tested on the unsupported sentences, while removal follows the flagged ones. With
  // 95 of 100 unsupported nothing is removed at all.
  if (removed.empty() || too_many_unsupported(unsupported, entries.size())) return 0;
  // Splits the paragraphs again to find the numbers, so the blocks must still be as they were when
  // entries was filled. The loop above touched only the warnings.
  return remove_checked_sentences(sections, removed, language);
}

void check_framing_against_facts(FramingTexts& framing, std::vector<writing::FaqItem>& faq,
                                 std::span<const ArticleSection> sections,
                                 std::string_view facts_text, const text::Language& language,
                                 const CallContext& context) {
  // The list is kept after the request, because apply_framing_flags needs its counts and starts to
  // turn sentence numbers back into fields.
  const FramingList list = framing_list(framing, faq, language);
  // The article's text is part of the source, so a framing sentence may be backed by the body as
  // well as by the facts.
  const std::string source = fmt::format("{}\n\nThe article:\n{}", facts_source(facts_text),
                                         text::join_record_texts(sections));
  auto result =
      ground_check_call(source, brief_of(context), "", list.sentences, context, Framing::yes);
  if (!result) {
    warn_unchecked(result.error());
    return;
  }
  if (result->miss) {
    note_fallback(context.notes, "The fact check of the summary, introduction, conclusion and FAQ",
                  *result->miss, "they are kept as written, unchecked");
  }
  apply_framing_flags(framing, faq, list, result->unsupported);
}

std::expected<void, StageError> assemble_fast_article(Completer& completer,
                                                      jobs::StageContext& context,
                                                      FastDraft draft) {
  const records::JobOptions& options = context.job.options;
  // The call context holds a pointer to these notes, so they must outlive the steps that receive
  // it.
  StepNotes notes;
  const CallContext call{completer, options, &notes};
  jobs::report_progress(context, 0.7, "checking the article against the facts");
  const FastVocabulary vocabulary = fast_vocabulary(draft, options);

  // The facts are in the video's language: decided once whether the
  // article may copy them.
  const text::CopiedVerdicts facts(draft.facts, translating_of(draft));
  // The one step that changes the draft; the steps after it take it as const.
  CheckedBody body = build_body(draft, facts, vocabulary, call);
  auto [framing, faq, framing_record] =
      check_body_and_framing(body, draft, facts, vocabulary, context, call);

  // The sections leave body here, but its removed count stays valid and is logged at the end.
  Article article = fast_article_fields(draft, std::move(framing), std::move(body.sections),
                                        std::move(faq), body.key_facts);
  std::ranges::move(framing_record, std::back_inserter(article.generation->removals));
  auto corrections = polish_and_review(article, draft, context, call);
  // Nothing has been written at this point, so a failure leaves an earlier article file as it was.
  if (!corrections) return std::unexpected(std::move(corrections.error()));
  // Waits for proofreading, so the counts and the search report are based on the corrected text.
  finish_search_data(article, draft.reply, options, *corrections);
  // The braces make a view of one string over the note, which need only live until the call
  // returns.
  if (auto frames = frames_note(context.job_dir)) add_job_warnings(article, {&*frames, 1});
  // Read after proofreading, the last step that is handed the notes; an earlier read would miss
  // what it adds.
  add_job_warnings(article, notes.all());
  return gate_and_save(article, draft, context, body.removed, *corrections);
}

}  // namespace quillory::pipeline
