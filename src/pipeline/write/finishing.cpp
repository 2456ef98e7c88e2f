/*
 * Turns the written sections into the saved article. The fixed lists and the framing (title,
 * summary, introduction, conclusion, search data, FAQ) are made side by side from the same
 * sections, then joined into one Article that the later steps change in place: polish, audit,
 * clean-up, FAQ, proofreading and metadata. Steps that cut text compare it with a copy taken
 * before, so that the article can record what went and why. Warnings are gathered once the text is
 * settled, and the file is written only after the quality check and the stop test have passed.
 */
#include "pipeline/write/finishing.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>
#include <variant>

#include "pipeline/common/answer_causes.hpp"
#include "pipeline/common/avoided_words.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/common/step_notes.hpp"
#include "pipeline/frames/frames_note.hpp"
#include "pipeline/steps/extras.hpp"
#include "pipeline/steps/faq.hpp"
#include "pipeline/steps/framing_audit.hpp"
#include "pipeline/steps/ground_check.hpp"
#include "pipeline/steps/intro_conclusion.hpp"
#include "pipeline/steps/proofread.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "text/article_checks.hpp"
#include "text/article_polish.hpp"
#include "text/checks.hpp"
#include "text/filters.hpp"
#include "text/fixed_lists.hpp"
#include "text/framing.hpp"
#include "text/headings.hpp"
#include "text/intro_names.hpp"
#include "text/names.hpp"
#include "text/numbers.hpp"
#include "text/removals.hpp"
#include "text/sentences.hpp"
#include "text/unbacked_numbers.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

namespace uni = util::unicode;
using jobs::StageError;
using nlohmann::json;

// The largest share of entries the fact check may call unsupported before its verdict is set aside
// as a whole; see fact_check_framing.
constexpr uint64_t kTrustedUnsupportedPercent = 90;
// Requests for one framing in total, the first one included.
constexpr int kFramingCalls = 2;

// What the framing's passes took out, and the warnings that go with it.
struct FramingNotes {
  // Ends up in the article's report, which finish_article fills before the article is assembled.
  std::vector<writing::Removal> removals;
  std::vector<std::string> warnings;
  std::vector<std::string> job_warnings;  // a framing that fell back, and why
};

struct Framed {
  ArticleFraming framing;
  FramingNotes notes;
};

void log_faq(std::string_view what, std::size_t count) {
  util::get_logger(kWriteLogTarget)->info("framing: {} FAQ item(s) {}", count, what);
}

// The fixed lists before and after the written sections.
std::expected<std::vector<writing::ArticleSection>, StageError> with_extras(
    const WriteRun& run, std::vector<writing::ArticleSection> sections) {
  // The video title without its tail serves as the product's name, both for writing the lists and
  // for the fold below.
  const std::string product = text::strip_title_tail(run.inputs.video_title);
  // Reads the sections in place, so it has to run before they are moved into `out`.
  auto lists = write_extras(run.completer, run.context.job.options, sections, run.values.verdicts,
                            run.values.spoken_names, translating_of(run.values),
                            run.values.language.code(), product, run.values.judge,
                            run.notes);
  if (!lists) return std::unexpected(std::move(lists.error()));
  std::vector<writing::ArticleSection> out = std::move(lists->leading);
  out.insert(out.end(), std::make_move_iterator(sections.begin()),
             std::make_move_iterator(sections.end()));
  out.insert(out.end(), std::make_move_iterator(lists->trailing.begin()),
             std::make_move_iterator(lists->trailing.end()));
  // Runs on the joined list, since the written sections are compared with the list of requirements
  // that was only just placed among them.
  text::noted_sections(
      {"fold_sections_repeating_requirements", "it says again what the list of what you need says"},
      out, run.values.language, [&](std::vector<writing::ArticleSection>& all) {
        text::fold_sections_repeating_requirements(all, product, run.values.language);
      });
  return out;
}

// Each entry the fact check numbers, in order: the summary's, the intro's
// and the conclusion's sentences, then per FAQ item its question and its
// answer's sentences.
struct CheckedEntries {
  // Kept apart from `all` because each text is rebuilt from its own sentences; their sizes also
  // give the offsets into `all`.
  std::vector<std::string> summary, intro, conclusion;
  std::vector<std::string> all;
  std::vector<uint64_t> faq_starts;  // each item's question, counted from 0
};

// The numbering that the fact check answers in. With 2 summary, 3 introduction and 2 conclusion
// sentences, they take 0 to 1, 2 to 4 and 5 to 6; the first question is 7, and when its answer has
// two sentences (8 and 9) the next question is 10.
CheckedEntries checked_entries(const ArticleFraming& framing, const text::Language& language) {
  CheckedEntries e{.summary = text::split_sentences(framing.summary, language),
                   .intro = text::split_sentences(framing.intro, language),
                   .conclusion = text::split_sentences(framing.conclusion, language),
                   .all = {},
                   .faq_starts = {}};
  // fact_check_framing computes its offsets from this order, so a change here has to be made there
  // as well.
  for (const auto* part : {&e.summary, &e.intro, &e.conclusion}) {
    e.all.insert(e.all.end(), part->begin(), part->end());
  }
  for (const writing::FaqItem& item : framing.faq) {
    // Noted before the question is added, so the start is the question's own index.
    e.faq_starts.push_back(e.all.size());
    e.all.push_back(item.question);
    std::vector<std::string> answer = text::split_sentences(item.answer, language);
    e.all.insert(e.all.end(), answer.begin(), answer.end());
  }
  return e;
}

// The text rebuilt from its sentences that were not flagged, when at least
// half of its characters stay.
void rebuild(std::string& text, const std::unordered_set<uint64_t>& flagged, uint64_t offset,
             const std::vector<std::string>& sentences) {
  std::string rebuilt = join_mapped_strings(flagged, offset, sentences);
  // Counts characters, not bytes. A text of 200 characters is replaced by a rest of 100 or more;
  // at 99 the whole old text stays, flagged sentences included, rather than a stump.
  if (2 * uni::char_count(rebuilt) >= uni::char_count(text)) text = std::move(rebuilt);
}

std::expected<void, StageError> fact_check_framing(
    const WriteRun& run, std::span<const writing::ArticleSection> sections,
    ArticleFraming& framing) {
  const CheckedEntries e = checked_entries(framing, run.values.language);
  const records::JobOptions& options = run.context.job.options;
  // The framing is checked against the article's own sections, so a statement that the body does
  // not make counts as unsupported even if the video makes it.
  auto result = ground_check_call(
      fmt::format("{}", fmt::join(article_body_sections(sections), "\n\n")),
      options.extra_instructions.value_or(""), "", e.all, {run.completer, options}, Framing::yes);
  if (!result) return std::unexpected(std::move(result.error()));
  // A check without a usable answer does not fail the stage; it leaves a note that finish_article
  // later adds to the job's warnings.
  if (result->miss) {
    note_fallback(run.notes, "The fact check of the summary, introduction, conclusion and FAQ",
                  *result->miss, "they are kept as written, unchecked");
  }
  // A check that rejects nearly everything says more about the check than about the text. Of 20
  // entries, 18 unsupported still count (1800 <= 1800), while 19 do not (1900 > 1800) and nothing
  // is cut. `unsupported` decides this share; `flagged` decides which sentences go.
  const bool trusted =
      result->unsupported.size() * 100 <= e.all.size() * kTrustedUnsupportedPercent;
  if (!result->flagged.empty() && trusted) {
    // Each offset is the number of sentences before that text in e.all. They come from `e`, not
    // from the framing, so cutting one text does not shift the next.
    rebuild(framing.summary, result->flagged, 0, e.summary);
    rebuild(framing.intro, result->flagged, e.summary.size(), e.intro);
    rebuild(framing.conclusion, result->flagged, e.summary.size() + e.intro.size(), e.conclusion);
    drop_faq_items_flagged(framing.faq, e.faq_starts, result->flagged, run.values.language);
  }
  log_faq("after the fact check", framing.faq.size());
  return {};
}

// The introduction without what the summary says, the conclusion without
// what either says.
void drop_framing_repeats(ArticleFraming& framing, const text::Language& language) {
  // The introduction goes first, so the conclusion is compared with what is left of it. A sentence
  // found in all three stays in the summary only.
  framing.intro = text::drop_repeated_framing_sentences(framing.intro, {framing.summary}, language);
  framing.conclusion = text::drop_repeated_framing_sentences(
      framing.conclusion, {framing.summary, framing.intro}, language);
}

void common_framing_passes(ArticleFraming& framing, const text::Language& language) {
  for (std::string* t : {&framing.summary, &framing.intro, &framing.conclusion}) {
    *t = text::drop_overused_phrase_sentences(*t, text::kOverusedPhrases);
  }
  // After the phrase removal, so the texts are compared as they will stand and not with sentences
  // that are already gone.
  drop_framing_repeats(framing, language);
  strip_overused_faq_phrases(framing.faq);
  log_faq("after removing overused phrases", framing.faq.size());
}

text::Faces faces_of(const records::JobOptions& options) {
  // Any setting other than `off` counts as hidden.
  return options.hide_faces == records::HideFaces::off ? text::Faces::shown : text::Faces::hidden;
}

void polish(const WriteRun& run, writing::Article& article) {
  // Runs twice when the audit changed the article: once after assembly and again on the audited
  // text, which has not been through it.
  text::polish_article_text(article, run.inputs.frames,
                            text::strip_title_tail(run.inputs.video_title),
                            faces_of(run.context.job.options));
}

writing::Article assemble(const WriteRun& run, ArticleFraming framing,
                          std::vector<writing::ArticleSection> sections,
                          writing::Generation report) {
  // Gives `generation` its value; later steps write through it without testing for one, so an
  // article must not reach them without a report.
  return writing::Article{.title = std::move(framing.title),
                          .language = run.values.language.code(),
                          .summary = std::move(framing.summary),
                          .intro = std::move(framing.intro),
                          .conclusion = std::move(framing.conclusion),
                          .prompt_version = std::string(writing::kPromptVersion),
                          .sections = std::move(sections),
                          .faq = std::move(framing.faq),
                          .seo = std::move(framing.seo),
                          .generation = std::move(report)};
}

// The presenter's references out of the framing and the FAQ.
void drop_presenter_references(const WriteRun& run, writing::Article& article) {
  const text::NameLists& names = run.values.spoken_names;
  if (names.empty()) return;
  const writing::Article before = article;
  const text::Language& language = run.values.language;
  // The removal below may empty these two, and the refill needs their earlier wording to work
  // from.
  const std::string summary = article.summary;
  const std::string intro = article.intro;
  for (std::string* t : {&article.summary, &article.intro, &article.conclusion}) {
    *t = text::drop_presenter_references(*t, names, language);
  }
  // Gets the same removal as a function for single sentences, so that it can apply it to what it
  // puts back. The conclusion is not handed over, so one that was emptied stays empty.
  text::refill_emptied_framing(
      article.summary, article.intro, summary, intro, article.sections,
      [&](std::string_view sentence) {
        return text::drop_presenter_references(sentence, names, language);
      },
      language);
  for (writing::FaqItem& item : article.faq) {
    item.answer = text::drop_presenter_references(item.answer, names, language);
  }
  // After the answers were cut, so the items are judged by the text they have left.
  prune_faq_items(article.faq, names, language);
  text::note_removed_article({"drop_presenter_references", "it speaks of the presenter"}, before,
                             article);
}

// The framing audit (not with skip_review), the presenter's references
// and the clean-up, the FAQ and the proofreading. The FAQ call reads the
// audited article before its intro and conclusion are trimmed, beside
// those checks; its items are taken against the article as it then is.
std::expected<void, StageError> review_article(const WriteRun& run, writing::Article& article) {
  const records::JobOptions& options = run.context.job.options;
  // Stays empty when the review is skipped, and also when the audit comes back without a
  // candidate; the article then goes on as it was.
  std::optional<writing::Article> audited;
  if (!options.skip_review) {
    auto candidate =
        audit_framing_candidate(run.completer, options, article, run.inputs.outline.focus_keyword,
                                run.values.system_prompt);
    if (!candidate) return std::unexpected(std::move(candidate.error()));
    audited = std::move(*candidate);
  }
  // A copy: the trims change the audited article while the FAQ call reads it.
  const writing::Article asked_of = audited ? *audited : article;
  // The first function changes *audited, the second reads only `asked_of`; they share no text that
  // either one writes, so they may overlap.
  auto [trimmed, asked] = both_at_once(
      run.completer.most_at_once(ai::RouteStep::write),
      [&]() -> std::expected<void, StageError> {
        if (!audited) return {};
        return trim_audited_repeats(run.completer, options, *audited);
      },
      [&] {
        return ask_faq_items(run.completer, options, asked_of, translating_of(run.values),
                             run.values.judge, run.notes);
      });
  // Both have ended by now; when both failed, the error of the trimming is the one passed on.
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  if (!asked) return std::unexpected(std::move(asked.error()));
  if (!options.skip_review) {
    // Copied before the audited text takes the article's place, so the record covers the audit and
    // the trimming together.
    const writing::Article before = article;
    if (audited) article = std::move(*audited);
    text::note_removed_article({"audit_framing", "the framing's final edit left it out"}, before,
                               article);
    if (audited) polish(run, article);
  }
  drop_presenter_references(run, article);
  // Before the FAQ items are added, so that those are matched against sections that will stay.
  text::noted_article({"clean_article_sections", "an empty part, or a repeat of another part"},
                      article, [](writing::Article& a) {
                        text::drop_empty_and_repeated_parts(a, text::WritePath::thorough);
                      });
  if (!asked->asked) {
    // Skipped for the audited article, the FAQ may be wanted once the
    // presenter's questions are gone.
    asked = ask_faq_items(run.completer, options, article, translating_of(run.values),
                          run.values.judge, run.notes);
    if (!asked) return std::unexpected(std::move(asked.error()));
  }
  // Before the proofreading, so that the new questions and answers are corrected with the rest.
  add_faq_items(options, article, std::move(*asked));
  auto corrections = proofread_article(run.completer, options, article, run.notes);
  if (!corrections) return std::unexpected(std::move(corrections.error()));
  article.generation->language_corrections = *corrections;
  return {};
}

// List numbers and search-engine issues.
void settle_metadata(const WriteRun& run, writing::Article& article) {
  const records::ContentType type = run.context.job.options.content_type;
  if (type == records::ContentType::listicle) {
    // Both titles take one count from the sections, so the title and the search title carry the
    // same number.
    const uint64_t n = count_items_without_dash_prefix(article.sections);
    article.title = text::set_leading_count(article.title, n);
    article.seo.meta_title = text::set_leading_count(article.seo.meta_title, n);
  }
  const bool talk_or_course = type == records::ContentType::course ||
                              type == records::ContentType::podcast ||
                              type == records::ContentType::interview;
  // Courses, podcasts and interviews skip the search-engine checks, but the issues for empty
  // search data below are added for each type.
  article.generation->seo_issues =
      talk_or_course ? std::vector<std::string>{}
                     : text::seo_problems(article, run.inputs.outline.focus_keyword);
  add_empty_search_data_issues(article, article.generation->seo_issues);
}

// The reply and the finished framing are brought into the same list of named fields, so that
// note_removed_fields can compare the two. Questions and answers share the name "faq".
std::vector<text::FramingField> fields_of(const writing::IntroConclusionReply& r) {
  std::vector<text::FramingField> out = {
      {"title", r.title},           {"summary", r.summary},
      {"intro", r.intro},           {"conclusion", r.conclusion},
      {"meta_title", r.meta_title}, {"meta_description", r.meta_description}};
  for (const writing::FaqItem& item : r.faq) {
    out.push_back({"faq", item.question});
    out.push_back({"faq", item.answer});
  }
  return out;
}

std::vector<text::FramingField> fields_of(const ArticleFraming& f) {
  return text::framing_fields(f);
}

// A framing that writes a number the material never gives keeps all but
// the sentences holding it; the record and a warning say which.
void drop_unbacked_framing_numbers(const WriteRun& run,
                                   std::span<const writing::ArticleSection> sections,
                                   writing::IntroConclusionReply& reply, FramingNotes& notes) {
  const text::NumberSet written = text::number_set_of_texts(sections, run.values.language);
  // A number is unknown only when both sources lack it: the run's allowed numbers and the written
  // sections. One that a section already states may be repeated in the framing.
  const auto known = [&](const text::NumberReading& n) {
    return run.values.allowed_numbers.numbers.knows(n) || written.knows(n);
  };
  // Sums up the cuts of all fields, so that one warning covers the whole framing.
  text::UnknownNumbers all;
  const auto cut = [&](std::string& field, std::string_view part) {
    // The removal works on blocks, so the field goes in as a single paragraph and the front block
    // is read back as one.
    text::UnknownNumbers d =
        text::drop_unknown_number_sentences({text::Paragraph{field}}, known, run.values.language);
    // Returns before the assignment, so a field without unknown numbers keeps its exact text.
    if (d.removed == 0 && d.clauses == 0) return;
    // No block left means that every sentence went; the field becomes empty.
    field = d.blocks.empty() ? std::string() : std::get<text::Paragraph>(d.blocks.front()).text;
    for (writing::Removal& r : text::unknown_number_removals(d)) {
      r.part = std::string(part);
      notes.removals.push_back(std::move(r));
    }
    all.removed += d.removed;
    all.clauses += d.clauses;
    for (std::string& n : d.numbers) {
      // The same number can be cut from several fields but is named once in the warning.
      if (std::ranges::find(all.numbers, n) == all.numbers.end())
        all.numbers.push_back(std::move(n));
    }
  };
  cut(reply.summary, "summary");
  cut(reply.intro, "intro");
  cut(reply.conclusion, "conclusion");
  // Only answers are cut. The questions, the title and the two meta texts are not looked at here.
  for (writing::FaqItem& item : reply.faq) cut(item.answer, "faq");
  // An answer that lost all its sentences takes its question with it.
  std::erase_if(reply.faq, [](const writing::FaqItem& item) { return item.answer.empty(); });
  if (const std::string w = text::unknown_numbers_warning(all); !w.empty())
    notes.warnings.push_back("Framing: " + w);
}

// The framing from the written sections: the model's when it gave a usable
// reply, else the outline's; with what its passes took out.
std::expected<Framed, StageError> framing_of(const WriteRun& run,
                                             std::span<const writing::ArticleSection> sections) {
  auto answer = framing_reply(run, sections);
  if (!answer) return std::unexpected(std::move(answer.error()));
  Framed out{.framing = fallback_framing(run.inputs.outline), .notes = {}};
  if (!answer->reply) {
    out.notes.job_warnings.push_back(fmt::format(
        "The introduction, conclusion, search title, search description and FAQ could not be "
        "written: {}. The outline's title and summary stand in; write the rest in the editor "
        "before publishing.",
        unusable_cause(answer->miss.value_or(Unusable::wrong_form))));
    return out;
  }
  std::optional<writing::IntroConclusionReply>& reply = answer->reply;
  // Before the copy on the next line: this step records its own removals, and a copy taken earlier
  // would make the comparison below record them a second time.
  drop_unbacked_framing_numbers(run, sections, *reply, out.notes);
  // The reply is moved into framing_from_reply, so the comparison needs its own copy.
  const writing::IntroConclusionReply written = *reply;
  auto taken = framing_from_reply(run, std::move(*reply), sections);
  if (!taken) return std::unexpected(std::move(taken.error()));
  out.framing = std::move(*taken);
  text::note_removed_fields(out.notes.removals,
                            {"framing_from_reply",
                             "a meta sentence, a sentence the fact check found unsupported, or a "
                             "repeat of the summary"},
                            fields_of(written), fields_of(out.framing), run.values.language);
  return out;
}

// The written sections with the fixed lists around them, and the framing.
// Both read the written sections only, so they run side by side.
std::expected<std::pair<std::vector<writing::ArticleSection>, Framed>, StageError>
lists_and_framing(const WriteRun& run, std::vector<writing::ArticleSection> sections) {
  // with_extras takes the sections by value and so works on a copy, while framing_of only looks at
  // the original. That is why the two can run at once.
  auto [placed, framed] = both_at_once(
      run.completer.most_at_once(ai::RouteStep::write), [&] { return with_extras(run, sections); },
      [&] { return framing_of(run, sections); });
  if (!placed) return std::unexpected(std::move(placed.error()));
  if (!framed) return std::unexpected(std::move(framed.error()));
  return std::pair{std::move(*placed), std::move(*framed)};
}

}  // namespace

// What can be had without a model: the title, the summary and a slug made from the title. The
// other fields stay empty instead of being filled with made-up text.
ArticleFraming fallback_framing(const writing::Outline& outline) {
  return {.title = outline.title,
          .summary = outline.summary,
          .intro = {},
          .conclusion = {},
          .seo = {.meta_title = {},
                  .meta_description = {},
                  .slug = text::article_slug(outline.title),
                  .keywords = {}},
          .faq = {}};
}

std::expected<FramingAnswer, StageError> framing_reply(
    const WriteRun& run, std::span<const writing::ArticleSection> sections) {
  const writing::Outline& outline = run.inputs.outline;
  const json variables = {
      {"outline_title", outline.title},
      {"sections", intro_section_objects(sections)},
      {"focus_keyword", outline.focus_keyword},
      {"secondary_keywords", fmt::format("{}", fmt::join(outline.secondary_keywords, ", "))},
      {"angle", outline.angle},
      {"content_type", records::content_type_template_name(run.context.job.options.content_type)}};
  auto prompt = prompts::render_prompt(
      step_settings(StructuredStep::intro_conclusion).template_name, variables);
  if (!prompt) return std::unexpected(StageError::permanent(std::move(prompt.error())));
  FramingAnswer out;
  // A model that answered prose once often answers in form when asked anew.
  for (int call = 0; call < kFramingCalls; ++call) {
    auto answer = call_intro_conclusion(run.completer, *prompt, run.values.system_prompt,
                                        run.context.job.options, run.values.allowed_numbers,
                                        sections, run.values.language, run.values.judge);
    // An error of the call ends the attempts at once; only an unusable reply is worth a second
    // request.
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Problems that do not block are accepted along with the reply and not carried further.
    if (answer->accepted && !has_blocking_problem(answer->accepted->problems)) {
      out.reply = std::move(answer->accepted->reply);
      // The first attempt may have left its reason here, which no longer holds once a reply is
      // taken.
      out.miss.reset();
      return out;
    }
    // An accepted reply with a blocking problem counts as wrong form. The reason of the last
    // attempt overwrites the earlier one, and it is the one that framing_of puts into the job's
    // warning.
    out.miss = answer->accepted ? Unusable::wrong_form : answer->why;
    util::get_logger(kWriteLogTarget)
        ->warn("the framing could not be written ({}){}",
               answer->accepted ? fmt::format("{}", fmt::join(answer->accepted->problems, "; "))
                                : answer->reasons,
               call + 1 < kFramingCalls ? "; asking once more" : "; using the outline's");
  }
  return out;
}

std::expected<ArticleFraming, StageError> framing_from_reply(
    const WriteRun& run, writing::IntroConclusionReply reply,
    std::span<const writing::ArticleSection> sections) {
  ArticleFraming framing;
  // A blank slug is replaced by the reply's title; either one goes through article_slug, so the
  // model's own slug is not used as it came.
  const std::string_view slug = uni::trim(reply.slug);
  framing.seo = {.meta_title = std::string(uni::trim(reply.meta_title)),
                 .meta_description = std::string(uni::trim(reply.meta_description)),
                 .slug = text::article_slug(slug.empty() ? std::string_view(reply.title) : slug),
                 .keywords = util::trimmed_nonempty_texts(reply.keywords)};
  framing.summary = text::drop_meta_sentences(text::clean_heading(reply.summary));
  framing.intro = text::drop_meta_sentences(text::clean_heading(reply.intro));
  framing.conclusion = text::drop_meta_sentences(text::clean_heading(reply.conclusion));
  util::get_logger(kWriteLogTarget)
      ->info("framing: the model wrote {} FAQ item(s)", reply.faq.size());
  // Cleaned before the fact check, which numbers the sentences of the text as it stands; a later
  // cut would break that numbering. The count above is logged first because this moves the items
  // out of the reply.
  framing.faq = keep_clean_faq_items(std::move(reply.faq), run.values.language);
  log_faq("after cleaning", framing.faq.size());
  if (auto checked = fact_check_framing(run, sections, framing); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // Has to come before the repeats are dropped, so that the introduction and the conclusion are
  // also compared with a summary taken from the outline.
  if (framing.summary.empty()) framing.summary = run.inputs.outline.summary;
  drop_framing_repeats(framing, run.values.language);
  // Only a view into the reply, copied into the framing on the next line. A blank title gives way
  // to the outline's.
  const std::string_view title = uni::trim(reply.title);
  framing.title = std::string(title.empty() ? std::string_view(run.inputs.outline.title) : title);
  return framing;
}

// Makes the same calls as the first step of finish_article and drops the result, errors included.
// A failure here therefore stops nothing, and finish_article still does the step itself for its
// outcome.
void send_lists_and_framing_ahead(const WriteRun& run,
                                  std::vector<writing::ArticleSection> sections) {
  (void)lists_and_framing(run, std::move(sections));
}

std::expected<void, StageError> finish_article(const WriteRun& run,
                                               std::vector<writing::ArticleSection> sections,
                                               writing::Generation report, Fallbacks fallbacks) {
  auto placed_and_framed = lists_and_framing(run, std::move(sections));
  if (!placed_and_framed) return std::unexpected(std::move(placed_and_framed.error()));
  auto& [placed, framed] = *placed_and_framed;
  ArticleFraming& framing = framed.framing;
  FramingNotes& notes = framed.notes;
  // The state after framing_of, which has recorded its own cuts. Only what common_framing_passes
  // takes out from here on is noted below.
  const ArticleFraming checked = framing;
  common_framing_passes(framing, run.values.language);
  text::note_removed_fields(notes.removals,
                            {"common_framing_passes",
                             "an overused phrase, or a repeat of the summary or the introduction"},
                            fields_of(checked), fields_of(framing), run.values.language);
  // Has to happen before the report is moved into the article.
  std::ranges::move(notes.removals, std::back_inserter(report.removals));
  writing::Article article =
      assemble(run, std::move(framing), std::move(placed), std::move(report));
  add_article_warnings(article, notes.warnings);
  add_job_warnings(article, notes.job_warnings);
  polish(run, article);
  if (auto reviewed = review_article(run, article); !reviewed) return reviewed;
  settle_metadata(run, article);

  // Once more, because the FAQ and the proofreading have changed the article since review_article
  // cleaned it.
  text::noted_article({"clean_article_sections", "an empty part, or a repeat of another part"},
                      article, [](writing::Article& a) {
                        text::drop_empty_and_repeated_parts(a, text::WritePath::thorough);
                      });
  // Read after the last clean-up, which may itself have emptied a part. The same list goes to the
  // article's warnings and, further down, to the job's.
  const std::vector<std::string> empty_parts = empty_framing_warnings(article);
  add_article_warnings(article, empty_parts);
  const std::vector<std::string> wrong_language =
      wrong_language_warnings(run.values.judge, article);
  add_article_warnings(article, wrong_language);
  add_job_warnings(article, fallbacks.warnings);
  add_job_warnings(article, empty_parts);
  add_job_warnings(article, wrong_language);
  // A span of one over the note, which lives only as long as this statement.
  if (auto frames = frames_note(run.context.job_dir)) add_job_warnings(article, {&*frames, 1});
  // `notes` may be null. It is read this late because the steps of the review still add to it.
  if (run.notes) add_job_warnings(article, run.notes->all());
  add_job_warnings(article,
                   avoided_word_warnings(article, run.context.job.options.brand_voice_avoid));
  writing::gather_removals(article);
  const text::ModelPlace writer =
      step_model_place(run.context.job, step_settings(StructuredStep::write_section).route);
  // The article is weighed against the number of words spoken in the video. When the check fails
  // and the sections had fallen back, the message names that cause, as it explains the poor
  // article better than the check's own text.
  if (auto gate =
          text::check_article_quality(article, util::count_words(run.inputs.segments), writer);
      !gate) {
    return std::unexpected(StageError::permanent(
        fallbacks.cause ? unusable_failure("The article", *fallbacks.cause, writer)
                        : std::move(gate.error())));
  }
  // A stop that ended a call the steps above could do without leaves no
  // article behind: the stage runs again.
  if (stop_requested(run.context)) return std::unexpected(StageError::interrupted());
  // The last step that can fail, so the report of 1.0 below is made only for an article that is on
  // disk.
  if (auto saved = writing::save_article(run.context.job_dir / writing::kArticleFile, article);
      !saved) {
    return std::unexpected(StageError::permanent(saved.error().message()));
  }
  run.progress.report(1.0, fmt::format("{} words", writing::count_article_words(article)));
  return {};
}

}  // namespace quillory::pipeline
