/*
 * Shapes the parts of the model's reply into article parts and takes out what the facts do not
 * bear. Two numberings hold it together. The reply cites facts from 1, while a FactSet holds
 * sorted positions from 0, one set per body section in the same order. Checked sentences are
 * numbered from 1 across a whole list, and the code that removes them must count exactly as the
 * code that listed them. Most filters also record what they dropped, so a step's place in the
 * order decides which reason a removal gets.
 */
#include "pipeline/fast/fast_sections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/steps/extras.hpp"
#include "prompts/languages.hpp"
#include "text/article_polish.hpp"
#include "text/block_texts.hpp"
#include "text/fixed_lists.hpp"
#include "text/framing.hpp"
#include "text/headings.hpp"
#include "text/intro_names.hpp"
#include "text/keys.hpp"
#include "text/loose_ends.hpp"
#include "text/names.hpp"
#include "text/removals.hpp"
#include "text/reply_check.hpp"
#include "text/section_cleanup.hpp"
#include "text/section_context.hpp"
#include "text/section_sentences.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/unbacked_numbers.hpp"
#include "text/verdict_sections.hpp"
#include "text/word_allowance.hpp"
#include "util/saturating.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

namespace unicode = util::unicode;
using writing::ArticleSection;
using writing::Block;
using writing::FaqItem;
using writing::Verdict;

// Sentences of four words or fewer skip the comparison with the facts and are kept.
constexpr std::size_t kFewestCheckedWords = 5;
constexpr double kFactBacked = 0.4;
// Clean-up reads the frames and segments this far around a section.
constexpr int64_t kAroundMs = 10'000;
// Floor in words for one section's budget, which applies when a short article is split into many
// sections.
constexpr uint32_t kLeastBudget = 160;
constexpr uint32_t kLeastWords = 300;
constexpr std::size_t kMostFaqItems = 5;

// Facts of these kinds are the ones append_missing_key_facts puts back when the body leaves them
// out.
bool is_key_fact_kind(std::string_view kind) {
  return kind == "price" || kind == "limitation" || kind == "negative";
}

// Distance of a time from a section: 0 inside [start, end], else one more
// than the gap to the nearer end.
uint64_t distance_from(const ArticleSection& section, int64_t t) {
  if (section.start_ms <= t && t <= section.end_ms) return 0;
  // Subtracts the smaller time from the larger in unsigned arithmetic, since a signed difference
  // of two far apart times could overflow.
  auto gap = [t](int64_t edge) {
    return t > edge ? static_cast<uint64_t>(t) - static_cast<uint64_t>(edge)
                    : static_cast<uint64_t>(edge) - static_cast<uint64_t>(t);
  };
  // For a section from 10,000 to 20,000 and a time of 20,500, the gaps are 10,500 and 500, so the
  // distance is 501. The largest value is returned as it is, because adding one would wrap to 0,
  // which means inside.
  const uint64_t nearer = std::min(gap(section.start_ms), gap(section.end_ms));
  return nearer == UINT64_MAX ? nearer : nearer + 1;
}

// A section that cites the fact wins over one that is merely near it in time, and the first such
// section is taken. Needs at least one section for its result to be a valid index;
// append_missing_key_facts returns early without any.
std::size_t key_fact_target(std::span<const ArticleSection> sections,
                            std::span<const FactSet> fact_sets, std::size_t fact, int64_t t) {
  for (std::size_t i = 0; i < sections.size() && i < fact_sets.size(); ++i) {
    // The binary search relies on section_fact_set having sorted the set.
    if (std::ranges::binary_search(fact_sets[i], fact)) return i;
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    // The strict comparison leaves a tie with the earlier section.
    if (distance_from(sections[i], t) < distance_from(sections[best], t)) best = i;
  }
  return best;
}

void insert_after_last_paragraph(std::vector<Block>& blocks, Block block) {
  auto last = std::ranges::find_if(blocks.rbegin(), blocks.rend(), [](const Block& b) {
    return std::holds_alternative<writing::Paragraph>(b);
  });
  // The base of a reverse iterator points just after the element found, so with paragraph,
  // paragraph, quote the block goes in at index 2, before the quote. Without a paragraph the base
  // would be the beginning, hence the separate case that appends.
  blocks.insert(last == blocks.rend() ? blocks.end() : last.base(), std::move(block));
}

// The section made from one reply section; see build_body_sections.
ArticleSection body_section(writing::FastSection reply, std::size_t position,
                            const FactSet& fact_set, const FastDraft& draft,
                            const FastVocabulary& vocabulary) {
  // A section that cites no valid fact is taken to span the whole video.
  int64_t start = 0;
  int64_t last = draft.duration_ms;
  if (!fact_set.empty()) {
    // Indexing the facts without a check relies on section_fact_set having dropped ids outside the
    // list.
    auto times = fact_set |
                 std::views::transform([&](std::size_t f) { return draft.facts[f].timestamp_ms; });
    start = std::ranges::min(times);
    last = std::ranges::max(times);
  }
  // Copied because the repair consumes the blocks, and its removals are found by comparing before
  // with after.
  const std::vector<Block> written = reply.blocks;
  text::SectionRepair repair = text::repair_article(
      {std::move(reply.heading), std::move(reply.blocks), std::nullopt}, {}, draft.known,
      draft.language);
  ArticleSection section;
  text::note_removed_blocks(
      section.removals, {"repair_article", "it names a frame or a number the job does not have"},
      written, repair.section.blocks, draft.language);
  // Positions count from 1, so the first section is s1. The prefix keeps body sections apart from
  // the x- ids that number_list_headings skips.
  section.id = fmt::format("s{}", position);
  section.heading = std::move(repair.section.heading);
  section.warnings = std::move(repair.notes);
  section.start_ms = start;
  // One cited fact gives the same first and last time; the extra millisecond keeps the section
  // from having no length. The saturating add holds at the largest time instead of overflowing.
  section.end_ms = std::max(last, util::saturating_add(start, 1));

  // Cited facts at 30,000 and 42,000 give a window from 20,000 to 52,000. It is wider than the
  // section's own times, which are left alone.
  const int64_t from = text::shift_ms(start, -kAroundMs);
  const int64_t to = text::shift_ms(last, kAroundMs);
  const std::string screen = text::screen_text_for_range(draft.frames, from, to).screen_text;
  // Uses the repaired heading, so section.heading has to be set before this call.
  text::CleanedBlocks cleaned = text::clean_section_blocks(
      vocabulary.terms, std::move(repair.section.blocks),
      {section.heading, screen, draft.frames, draft.transcript.segments, from, to}, draft.language);
  std::ranges::move(cleaned.removals, std::back_inserter(section.removals));
  std::vector<Block> blocks = std::move(cleaned.blocks);
  // Word keys of a translation never match the facts' language, so only
  // the model's check against the facts holds a translated body to them.
  if (!draft.translating) {
    blocks = text::noted_blocks(
        section.removals,
        {"keep_fact_backed_sentences", "none of its words were backed by the video's facts"},
        std::move(blocks), draft.language, [&](std::vector<Block> b) {
          return text::pass_texts(std::move(b), [&](std::string_view t) {
            return keep_fact_backed_sentences(t, draft.facts_text, draft.language);
          });
        });
  }
  // The repair turn is over: a number in neither the facts nor what was
  // said or shown is not published, and the reader is told which.
  blocks = text::drop_unknown_numbers_with_warning(std::move(blocks), draft.known.numbers,
                                                   draft.language, section.warnings,
                                                   section.removals);
  // Follows the filters above, so sentences they have dropped do not use up the section's budget.
  blocks = text::noted_blocks(
      section.removals,
      {"keep_within_allowance", "the section ran past the length the writer was given"},
      std::move(blocks), draft.language, [&](std::vector<Block> b) {
        return text::keep_within_allowance(std::move(b), vocabulary.budget);
      });
  // Comes last so that it judges the text against the quotes that are still there after the
  // filters and the length limit.
  section.blocks = text::noted_blocks(
      section.removals, {"tidy_section", "it points at a quote or says the quote again"},
      std::move(blocks), draft.language,
      [&](std::vector<Block> b) { return text::tidy_section(std::move(b), draft.language); });
  return section;
}

// The sentences of a span of the framing list joined with single spaces,
// without the flagged ones; `offset` is the number of entries before it.
std::string unflagged(std::span<const std::string> sentences, uint64_t offset,
                      const std::unordered_set<uint64_t>& flagged) {
  return join_mapped_strings(flagged, offset, {sentences.begin(), sentences.end()});
}

// The language spoken in the video: the job's, else the transcript's, else
// English.
text::Language spoken_language(const FastDraft& draft, const records::JobOptions& options) {
  std::optional<std::string> code;
  if (options.language) code = prompts::normalize_language_code(*options.language);
  // Testing code, and not options.language, lets the transcript answer also when the job's
  // language left code empty.
  if (!code && draft.transcript.language) {
    code = prompts::normalize_language_code(*draft.transcript.language);
  }
  return code ? text::Language(*code) : text::Language::english();
}

// The filtered text when it keeps at least half of the words.
void replace_if_half_kept(std::string& text, std::string filtered) {
  // Doubling avoids a rounded half: of nine words five must remain, since 10 >= 9 but 8 < 9. When
  // too little is left the old text stays whole, flagged sentences included.
  if (util::count_words(filtered) * 2 >= util::count_words(text)) text = std::move(filtered);
}

}  // namespace

// The names are filled for reviews that are not in the first person. For other jobs they stay
// empty, and that switches off the presenter filters in framing_texts and reply_faq.
FastVocabulary fast_vocabulary(const FastDraft& draft, const records::JobOptions& options) {
  FastVocabulary vocabulary;
  if (options.content_type == records::ContentType::review && !options.first_person) {
    vocabulary.names = text::capitalised_names(draft.transcript.segments,
                                               text::strip_title_tail(draft.video_title),
                                               spoken_language(draft, options));
  }
  // Takes the names just found, so it must follow the block above.
  vocabulary.terms = text::set_term_names(
      text::collect_screen_terms(draft.frames, draft.transcript.segments), vocabulary.names);
  // With 1,200 words and 6 sections the budget is 2 * 200 = 400. With 100 words and 5 sections,
  // the floor of 300 gives 2 * 60 = 120, which is raised to 160. A section count of 0 is treated
  // as 1 to avoid dividing by zero.
  const uint32_t words = std::max(draft.sizing.words, kLeastWords);
  vocabulary.budget =
      std::max(kLeastBudget, 2 * (words / std::max<uint32_t>(draft.sizing.max_sections, 1)));
  return vocabulary;
}

std::string keep_fact_backed_sentences(std::string_view text, std::string_view facts_text,
                                       const text::Language& language) {
  std::vector<std::string> kept;
  for (std::string& sentence : text::split_sentences(text, language)) {
    // A sentence stays if it is short or if its containment in the facts is at least 0.4. If none
    // qualifies, nothing is left to join.
    if (util::count_words(sentence) < kFewestCheckedWords ||
        text::text_containment(sentence, facts_text) >= kFactBacked) {
      kept.push_back(std::move(sentence));
    }
  }
  return text::join_sentences(kept);
}

// Ids 3, 1, 3 and 9 with five facts become 0 and 2: the 9 is out of range, the repeat goes, and
// the rest shift down by one.
FactSet section_fact_set(std::span<const int64_t> fact_ids, std::size_t facts) {
  FactSet set;
  for (int64_t id : fact_ids) {
    if (id >= 1 && static_cast<uint64_t>(id) <= facts)
      set.push_back(static_cast<std::size_t>(id - 1));
  }
  // Sorting has to come first, because unique drops only neighbouring repeats, and key_fact_target
  // searches the set as sorted.
  std::ranges::sort(set);
  set.erase(std::ranges::unique(set).begin(), set.end());
  return set;
}

BodySections build_body_sections(std::vector<writing::FastSection> reply_sections,
                                 const FastDraft& draft, const FastVocabulary& vocabulary) {
  BodySections body;
  for (std::size_t i = 0; i < reply_sections.size(); ++i) {
    // The ids are read before the section is moved away on the next step, and the set is moved
    // into the body only after body_section has used it.
    FactSet set = section_fact_set(reply_sections[i].fact_ids, draft.facts.size());
    body.sections.push_back(
        body_section(std::move(reply_sections[i]), i + 1, set, draft, vocabulary));
    body.fact_sets.push_back(std::move(set));
  }
  return body;
}

// The position of a fact in this list must be its position in the draft's facts, because the fact
// sets refer to it by that number.
uint64_t append_missing_key_facts(std::vector<ArticleSection>& sections,
                                  std::span<const Verdict> facts,
                                  std::span<const FactSet> fact_sets,
                                  const text::Language& language) {
  uint64_t appended = 0;
  if (sections.empty()) return appended;
  for (std::size_t f = 0; f < facts.size(); ++f) {
    const Verdict& fact = facts[f];
    if (!is_key_fact_kind(fact.kind)) continue;
    // The text is joined afresh for each key fact, so a statement added a moment ago can back a
    // later fact that says the same and spare a second copy.
    if (text::statement_backed_by_text(fact, text::join_record_texts(sections), language)) continue;
    const std::size_t target = key_fact_target(sections, fact_sets, f, fact.timestamp_ms);
    insert_after_last_paragraph(sections[target].blocks, writing::Paragraph{fact.statement});
    ++appended;
  }
  return appended;
}

// The share must be over 90 percent: 9 of 10 gives 900 > 900, which is false, while 10 of 10 gives
// 1,000 > 900. With ten entries or fewer only a verdict against every sentence passes the limit,
// and with no entries it is not passed.
bool too_many_unsupported(uint64_t unsupported, uint64_t entries) {
  return unsupported * 100 > entries * 90;
}

// Counts sentences with paragraph_sentences, just as the body check did, so the sections must not
// have changed in between or the numbers would hit other sentences.
uint64_t remove_checked_sentences(std::vector<ArticleSection>& sections,
                                  const std::unordered_set<uint64_t>& removed,
                                  const text::Language& language) {
  uint64_t count = 0;
  uint64_t offset = 0;
  for (ArticleSection& section : sections) {
    const uint64_t entries = text::paragraph_sentences(section.blocks, language).size();
    // Numbers within this section: if the sections before it hold 5 sentences, a removed 7 is
    // sentence 2 here.
    text::SentenceNumbers local;
    for (uint64_t n = 1; n <= entries; ++n) {
      if (removed.contains(offset + n)) local.insert(n);
    }
    // Must come before the early continue, or an untouched section would shift the numbers of
    // those after it.
    offset += entries;
    if (local.empty()) continue;
    // Taking sentences out can leave a subheading with little or nothing below it, so subheadings
    // are looked at again here. Sections that lost nothing skip this.
    std::vector<Block> blocks = text::drop_thin_subheadings(
        text::filter_paragraph_sentences(std::move(section.blocks), local, language));
    // A subheading that has become the first block would stand directly under the section's own
    // heading.
    if (!blocks.empty() && std::holds_alternative<writing::Heading>(blocks.front()))
      blocks.erase(blocks.begin());
    section.blocks = std::move(blocks);
    count += local.size();
  }
  return count;
}

void add_fixed_lists(std::vector<ArticleSection>& sections, records::ContentType content_type,
                     text::FirstPerson first_person, writing::ExtrasReply lists,
                     const text::CopiedVerdicts& facts, const text::NameLists& names,
                     const writing::FixedTexts& texts, const text::Language& language,
                     std::string_view product) {
  // The items are noted before the merge changes the lists, so that note_extras_removals can tell
  // which ones did not make it.
  const std::vector<std::string> written = text::extras_items(lists);
  text::merge_near_duplicate_items(lists, first_person, names, language);
  text::FixedLists extra;
  // Both calls read the body before any list is joined to it, and the second takes over what the
  // first has put in trailing.
  extra.trailing = text::lists_without_model(content_type, sections, facts, texts);
  extra = text::fixed_lists_to_blocks(content_type, first_person, std::move(lists), facts, sections,
                                      texts, std::move(extra), product, language);
  // Has to run while extra still holds its sections, since they are moved out below.
  note_extras_removals(written, sections, extra, language);
  // With no list to add the sections stay as they are, and the folding step, which compares them
  // with such a list, is skipped too.
  if (extra.leading.empty() && extra.trailing.empty()) return;
  std::vector<ArticleSection> all = std::move(extra.leading);
  std::ranges::move(sections, std::back_inserter(all));
  std::ranges::move(extra.trailing, std::back_inserter(all));
  sections = std::move(all);
  // Runs on the joined sections, because the requirements list must be among them for a repeat of
  // it to be found.
  text::noted_sections(
      {"fold_sections_repeating_requirements", "it says again what the list of what you need says"},
      sections, language, [&](std::vector<ArticleSection>& folded) {
        text::fold_sections_repeating_requirements(folded, product, language);
      });
}

// Counts the sections it renumbers and does not read their ids, which may have gaps after merging.
// For ids s1 and s3 the positions passed are 0 and 1, and a section with an x- id uses up none.
void number_list_headings(std::vector<ArticleSection>& sections) {
  std::size_t position = 0;
  for (ArticleSection& section : sections) {
    if (section.id.starts_with("x-")) continue;
    section.heading = text::renumber_heading(position++, section.heading);
  }
}

FramingTexts framing_texts(const writing::FastArticle& reply, const FastDraft& draft,
                           const text::NameLists& names, std::span<const ArticleSection> sections,
                           std::vector<writing::Removal>* record) {
  // This filter is kept apart from the presenter filter because the refill below needs texts that
  // have passed the number test alone.
  auto numbers_backed = [&](std::string_view text) {
    return prune_unsupported_sentences(draft.known.numbers, text, draft.language);
  };
  auto backed = [&](std::string_view text) {
    std::string kept = numbers_backed(text);
    return names.empty() ? kept : text::drop_presenter_references(kept, names, draft.language);
  };
  FramingTexts framing{backed(reply.summary), backed(reply.intro), backed(reply.conclusion)};
  // The presenter filter can empty a summary or introduction. The refill gets those two as they
  // were before that filter, together with the filter itself; the conclusion is not refilled.
  if (!names.empty()) {
    text::refill_emptied_framing(framing.summary, framing.intro, numbers_backed(reply.summary),
                                 numbers_backed(reply.intro), sections, backed, draft.language);
  }
  // A snapshot between the two groups of filters, so that each removal is recorded under the
  // reason that caused it.
  const FramingTexts checked = framing;
  // Repeats give way in reading order: the summary stays whole, the introduction yields to it, and
  // the conclusion yields to the summary and the already shortened introduction.
  framing.intro =
      text::drop_repeated_framing_sentences(framing.intro, {framing.summary}, draft.language);
  framing.conclusion = text::drop_repeated_framing_sentences(
      framing.conclusion, {framing.summary, framing.intro}, draft.language);
  // A caller that passes null gets the same texts with nothing recorded.
  if (record != nullptr) {
    const auto fields = [](const FramingTexts& f) {
      return std::vector<text::FramingField>{
          {"summary", f.summary}, {"intro", f.intro}, {"conclusion", f.conclusion}};
    };
    const FramingTexts written{reply.summary, reply.intro, reply.conclusion};
    text::note_removed_fields(
        *record,
        {"framing_texts", "its number is not in the video's facts, or it speaks of the presenter"},
        fields(written), fields(checked), draft.language);
    text::note_removed_fields(*record,
                              {"drop_repeated_framing_sentences",
                               "it says again what the summary or the introduction says"},
                              fields(checked), fields(framing), draft.language);
  }
  return framing;
}

std::vector<FaqItem> reply_faq(std::vector<FaqItem> items, const FastDraft& draft,
                               const records::JobOptions& options, const text::NameLists& names) {
  std::vector<FaqItem> kept;
  if (options.content_type == records::ContentType::podcast ||
      options.content_type == records::ContentType::interview)
    return kept;
  for (FaqItem& item : items) {
    std::string question = text::clean_heading(item.question);
    // The number filter, then the same polish as every framing text.
    std::string answer = prune_unsupported_sentences(
        draft.known.numbers, text::clean_faq_answer(item.answer, draft.language), draft.language);
    // Tested after the filters, so an answer that lost its last sentence to the number check takes
    // its question with it.
    if (question.empty() || answer.empty()) continue;
    if (!options.first_person && text::is_first_person(answer, draft.language)) continue;
    // Any change made by the presenter filter means the item speaks of the presenter. The whole
    // item is then dropped, since a trimmed answer might no longer fit its question.
    if (!names.empty() &&
        (text::drop_presenter_references(question, names, draft.language) != question ||
         text::drop_presenter_references(answer, names, draft.language) != answer))
      continue;
    kept.push_back({std::move(question), std::move(answer)});
    // Counts the kept items, so dropped ones do not use up a place, and stops at the fifth.
    if (kept.size() == kMostFaqItems) break;
  }
  return kept;
}

// Fixes the numbering that apply_framing_flags reverses: summary, introduction, conclusion, then
// each question followed by its answer. A change of order here has to be made there too.
FramingList framing_list(const FramingTexts& framing, std::span<const FaqItem> faq,
                         const text::Language& language) {
  FramingList list;
  auto add = [&](std::string_view text) {
    std::vector<std::string> sentences = text::split_sentences(text, language);
    std::ranges::move(sentences, std::back_inserter(list.sentences));
    // Moving the strings out empties them but leaves the vector's size, so this is still the
    // number of sentences added.
    return sentences.size();
  };
  list.summary_sentences = add(framing.summary);
  list.intro_sentences = add(framing.intro);
  list.conclusion_sentences = add(framing.conclusion);
  for (const FaqItem& item : faq) {
    // With 7 framing sentences and a first answer of two sentences, the starts are 7 and 10. The
    // question is pushed whole, as one entry, even if it could be split.
    list.question_starts.push_back(list.sentences.size());
    list.sentences.push_back(item.question);
    add(item.answer);
  }
  return list;
}

void apply_framing_flags(FramingTexts& framing, std::vector<FaqItem>& faq, const FramingList& list,
                         const std::unordered_set<uint64_t>& flagged) {
  // With nothing flagged, or with nearly everything flagged, the framing and the FAQ are left
  // exactly as they were.
  if (flagged.empty() || too_many_unsupported(flagged.size(), list.sentences.size())) return;
  const std::span<const std::string> all = list.sentences;
  const std::size_t s = list.summary_sentences;
  const std::size_t i = list.intro_sentences;
  // With 3 summary and 2 introduction sentences, the numbers 1 to 3 belong to the summary, 4 and 5
  // to the introduction, and the conclusion starts at 6. The offsets s and s + i carry this over
  // to the slices.
  replace_if_half_kept(framing.summary, unflagged(all.subspan(0, s), 0, flagged));
  replace_if_half_kept(framing.intro, unflagged(all.subspan(s, i), s, flagged));
  replace_if_half_kept(framing.conclusion,
                       unflagged(all.subspan(s + i, list.conclusion_sentences), s + i, flagged));

  // An item's numbers run from its question, q + 1, through its answer's
  // last sentence, which is where the next item's question starts.
  std::vector<FaqItem> kept;
  for (std::size_t k = 0; k < faq.size(); ++k) {
    // For starts 7 and 10 the first item covers numbers 8 to 10 and the second begins at 11. The
    // FAQ must still be the one the list was made from, as items are matched by index.
    const uint64_t first = list.question_starts.at(k) + 1;
    const uint64_t last =
        k + 1 < list.question_starts.size() ? list.question_starts[k + 1] : list.sentences.size();
    bool hit = false;
    for (uint64_t n = first; n <= last && !hit; ++n) hit = flagged.contains(n);
    // One flagged sentence drops the whole item; the half rule of the framing texts does not apply
    // here.
    if (!hit) kept.push_back(std::move(faq[k]));
  }
  faq = std::move(kept);
}

writing::Article fast_article_fields(const FastDraft& draft, FramingTexts framing,
                                     std::vector<ArticleSection> sections, std::vector<FaqItem> faq,
                                     uint64_t key_facts) {
  const writing::FastArticle& reply = draft.reply;
  writing::Article article;
  const std::string_view title = unicode::trim(reply.title);
  // A blank title falls back to the video's, and the slug below, when the reply has none, is made
  // from whichever title was chosen.
  article.title = title.empty() ? draft.video_title : std::string(title);
  article.language = draft.language.code();
  article.summary = std::move(framing.summary);
  article.intro = std::move(framing.intro);
  article.conclusion = std::move(framing.conclusion);
  article.prompt_version = writing::kPromptVersion;
  article.sections = std::move(sections);
  article.faq = std::move(faq);
  article.seo.meta_title = unicode::trim(reply.meta_title);
  article.seo.meta_description = unicode::trim(reply.meta_description);
  const std::string_view slug = unicode::trim(reply.slug);
  article.seo.slug = text::article_slug(slug.empty() ? std::string_view(article.title) : slug);
  article.seo.keywords = util::trimmed_nonempty_texts(reply.keywords);
  // Later steps write their counts and removals into this record without testing for it, so it has
  // to be set here.
  writing::Generation generation;
  generation.outline_source = "fast";
  generation.verdicts_found = draft.facts.size();
  generation.verdicts_appended = key_facts;
  article.generation = std::move(generation);
  return article;
}

}  // namespace quillory::pipeline
