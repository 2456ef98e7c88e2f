#include "text/article_polish.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "text/block_texts.hpp"
#include "text/captions.hpp"
#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/loose_ends.hpp"
#include "text/names.hpp"
#include "text/removals.hpp"
#include "text/repeats.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/fixed_texts.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

using writing::Article;
using writing::ArticleSection;
using FrameRecords = std::span<const media::FrameRecord>;

constexpr uint64_t kThinSectionWords = 50;
constexpr uint64_t kWordsPerFigure = 50;
constexpr uint64_t kMaxFiguresPerSection = 4;
constexpr uint64_t kMaxEchoWords = 30;
constexpr std::size_t kSlugPieces = 8;

// Assigns only when the pass changed the text.
void set_if_changed(std::string& field, std::string changed) {
  if (changed != field) field = std::move(changed);
}

template <class Pass>
void rewrite_field(std::string& field, const Pass& pass) {
  set_if_changed(field, pass(std::string_view(field)));
}

// Every text field a name pass rewrites, in the article's order.
template <class Pass>
void apply_to_every_field(Article& article, const Pass& pass) {
  for (std::string* field : {&article.title, &article.summary, &article.intro, &article.conclusion,
                             &article.seo.meta_title, &article.seo.meta_description}) {
    rewrite_field(*field, pass);
  }
  for (writing::FaqItem& item : article.faq) {
    rewrite_field(item.question, pass);
    rewrite_field(item.answer, pass);
  }
  for (ArticleSection& section : article.sections) {
    rewrite_field(section.heading, pass);
    for (Block& block : section.blocks) {
      if (auto* f = std::get_if<Figure>(&block)) {
        rewrite_field(f->caption, pass);
        rewrite_field(f->alt, pass);
      } else if (auto* l = std::get_if<List>(&block)) {
        for (std::string& item : l->items) rewrite_field(item, pass);
      } else if (auto* p = std::get_if<Paragraph>(&block)) {
        rewrite_field(p->text, pass);
      } else if (auto* h = std::get_if<Heading>(&block)) {
        rewrite_field(h->text, pass);
      } else {
        rewrite_field(std::get<Quote>(block).text, pass);
      }
    }
  }
}

// The program's own headings are written as they stand.
void strip_lead_in_labels(Article& article) {
  const Language language(article.language);
  const auto strip = [&](std::string_view text) {
    if (writing::is_fixed_text(language.code(), text)) return std::string(text);
    return strip_lead_in_label(text, language);
  };
  rewrite_field(article.title, strip);
  rewrite_field(article.seo.meta_title, strip);
  for (ArticleSection& section : article.sections) {
    rewrite_field(section.heading, strip);
    for (Block& block : section.blocks) {
      if (auto* h = std::get_if<Heading>(&block)) rewrite_field(h->text, strip);
    }
  }
}

void limit_figures(ArticleSection& section) {
  const uint64_t words = section_word_count(section.blocks);
  const uint64_t allowed =
      words < kThinSectionWords ? 1 : std::min(words / kWordsPerFigure, kMaxFiguresPerSection);
  uint64_t seen = 0;
  std::erase_if(section.blocks, [&](const Block& block) {
    return std::holds_alternative<Figure>(block) && ++seen > allowed;
  });
}

// The article-wide figure pass: frames shown once, captions and alt texts
// cleaned, near-repeated alt texts dropped.
class FigureCleaner {
 public:
  FigureCleaner(FrameRecords frames, Faces faces, bool frame_alts)
      : faces_(faces), frame_alts_(frame_alts) {
    for (const media::FrameRecord& frame : frames) by_id_.try_emplace(frame.id, &frame);
  }

  void clean(ArticleSection& section) {
    std::vector<Block> kept;
    kept.reserve(section.blocks.size());
    for (Block& block : section.blocks) {
      auto* figure = std::get_if<Figure>(&block);
      if (figure != nullptr && !keep(*figure)) continue;
      kept.push_back(std::move(block));
    }
    section.blocks = std::move(kept);
  }

 private:
  // Cleans the figure; false when it is to go.
  bool keep(Figure& figure) {
    if (!seen_ids_.insert(figure.frame_id).second) return false;
    std::string caption = drop_meta_sentences(clean_caption(figure.caption));
    const std::optional<std::string> frame_caption =
        frame_alts_ ? cleaned_frame_caption(figure.frame_id) : std::nullopt;
    std::string alt =
        drop_meta_sentences(frame_caption ? *frame_caption : clean_caption(figure.alt));
    if (std::ranges::any_of(accepted_alts_,
                            [&](const std::string& a) { return word_set_overlap(a, alt); })) {
      return false;
    }
    accepted_alts_.push_back(alt);
    if (faces_ == Faces::hidden) {
      caption = strip_person_from_caption(caption);
      alt = strip_person_from_caption(alt);
    }
    set_if_changed(figure.caption, std::move(caption));
    set_if_changed(figure.alt, std::move(alt));
    return true;
  }

  std::optional<std::string> cleaned_frame_caption(const std::string& frame_id) const {
    const auto it = by_id_.find(frame_id);
    if (it == by_id_.end() || !it->second->caption.has_value()) return std::nullopt;
    std::string cleaned = clean_caption(*it->second->caption);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
  }

  const Faces faces_;
  const bool frame_alts_;  // the frames' captions are in the article's language
  std::unordered_map<std::string_view, const media::FrameRecord*> by_id_;  // first frame per id
  std::unordered_set<std::string> seen_ids_;
  std::vector<std::string> accepted_alts_;
};

// Whether every word of the paragraph is a word of the caption: it says
// nothing the figure does not.
bool says_only(const WordSet& caption, std::string_view paragraph) {
  const WordSet words = word_set(paragraph);
  return !words.empty() &&
         std::ranges::all_of(words, [&](const std::string& w) { return caption.contains(w); });
}

// The caption words of the figure at `at`, its frame's caption with them;
// empty when the block is no figure.
WordSet figure_words(const std::vector<Block>& blocks, std::size_t at,
                     const std::unordered_map<std::string_view, std::string>& frame_captions) {
  const auto* figure = std::get_if<Figure>(&blocks[at]);
  if (figure == nullptr) return {};
  std::string text = figure->caption;
  if (const auto it = frame_captions.find(figure->frame_id); it != frame_captions.end())
    text += " " + it->second;
  return word_set(text);
}

// A paragraph that only says what the figure right beside it shows goes; a
// caption elsewhere in the article is no reason, since a slide says what
// the speaker says.
void drop_caption_echoes(Article& article, FrameRecords frames) {
  std::unordered_map<std::string_view, std::string> captions;
  for (const media::FrameRecord& frame : frames) {
    if (frame.caption.has_value()) captions.try_emplace(frame.id, clean_caption(*frame.caption));
  }
  for (ArticleSection& section : article.sections) {
    const std::vector<Block>& blocks = section.blocks;
    std::vector<Block> kept;
    kept.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto* p = std::get_if<Paragraph>(&blocks[i]);
      const bool echo =
          p != nullptr && util::count_words(p->text) <= kMaxEchoWords &&
          ((i > 0 && says_only(figure_words(blocks, i - 1, captions), p->text)) ||
           (i + 1 < blocks.size() && says_only(figure_words(blocks, i + 1, captions), p->text)));
      if (!echo) kept.push_back(blocks[i]);
    }
    section.blocks = std::move(kept);
  }
}

// Title, summary, intro, conclusion, the FAQ, then each section's heading
// and block texts, joined with "\n".
std::string article_text(const Article& article) {
  std::vector<std::string> texts = {article.title, article.summary, article.intro,
                                    article.conclusion};
  for (const writing::FaqItem& item : article.faq) {
    texts.push_back(item.question);
    texts.push_back(item.answer);
  }
  for (const ArticleSection& section : article.sections) {
    texts.push_back(section.heading);
    for (std::string_view t : flatten_text_lists(section.blocks)) texts.emplace_back(t);
  }
  return join_strings(texts, "\n");
}

std::string screen_text(FrameRecords frames) {
  std::vector<std::string> texts;
  for (const media::FrameRecord& frame : frames) {
    if (frame.visible_text.has_value()) texts.push_back(*frame.visible_text);
  }
  return join_strings(texts, " | ");
}

void unify_names(Article& article, FrameRecords frames, std::string_view video_title) {
  const std::vector<NameSpelling> pairs =
      unify_name_spellings(article_text(article), video_title, screen_text(frames));
  if (pairs.empty()) return;
  apply_to_every_field(article, [&](std::string_view t) { return replace_whole_words(t, pairs); });
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Each thin section after the first goes into the last one kept before it.
void fold_thin_sections(std::vector<ArticleSection>& sections) {
  std::vector<ArticleSection> kept;
  kept.reserve(sections.size());
  for (ArticleSection& section : sections) {
    if (kept.empty() || section_word_count(section.blocks) >= kThinSectionWords) {
      kept.push_back(std::move(section));
      continue;
    }
    // The last kept section is the one just before it once the thin ones
    // between them have gone, so a run of thin sections ends up there.
    ArticleSection& into = kept.back();
    std::ranges::move(section.blocks, std::back_inserter(into.blocks));
    std::ranges::move(section.warnings, std::back_inserter(into.warnings));
    for (writing::Removal& r : section.removals) {
      if (r.part.empty()) r.part = section.id;
      into.removals.push_back(std::move(r));
    }
    into.end_ms = std::max(into.end_ms, section.end_ms);
  }
  sections = std::move(kept);
}

}  // namespace

void merge_thin_sections(std::vector<ArticleSection>& sections, const Language& language,
                         ThinSections thin) {
  if (thin == ThinSections::fold) {
    noted_sections(
        {"merge_thin_sections",
         "a section of fewer than 50 words was folded into the one before it, without its heading"},
        sections, language, fold_thin_sections);
  }
  noted_sections({"drop_repeated_article_sentences", "it says again what an earlier sentence says"},
                 sections, language, [&](std::vector<ArticleSection>& all) {
                   drop_repeated_article_sentences(all, language);
                 });
  noted_sections(
      {"drop_loose_ends", "it points at something the section no longer holds, or heads nothing"},
      sections, language, [](std::vector<ArticleSection>& all) {
        for (ArticleSection& section : all)
          section.blocks = drop_loose_ends(std::move(section.blocks));
      });
}

void polish_article_text(Article& article, FrameRecords frames, std::string_view video_title,
                         Faces faces) {
  strip_lead_in_labels(article);
  const Language language(article.language);
  noted_sections({"limit_figures", "the section is too short for more figures"}, article.sections,
                 language, [](std::vector<ArticleSection>& all) {
                   for (ArticleSection& section : all) limit_figures(section);
                 });
  // An article in another language keeps the writer's alt: frames described
  // before may hold captions in another language than the article's.
  const bool english = article.language.empty() || article.language == "en";
  FigureCleaner figures(frames, faces, english);
  noted_sections({"clean_figures", "the frame is shown already, or its picture says the same"},
                 article.sections, language, [&](std::vector<ArticleSection>& all) {
                   for (ArticleSection& section : all) figures.clean(section);
                 });
  noted_sections({"drop_caption_echoes", "it says only what the figure beside it shows"},
                 article.sections, language,
                 [&](std::vector<ArticleSection>&) { drop_caption_echoes(article, frames); });
  unify_names(article, frames, video_title);
  if (util::count_words(video_title) >= 2) {
    apply_to_every_field(
        article, [&](std::string_view t) { return normalize_name_spelling(t, video_title); });
  }
}

namespace {

std::string ascii_slug(std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  std::vector<std::string> pieces;
  std::string piece;
  // Bytes outside ASCII never count as letters, so a multi-byte character
  // separates like punctuation.
  for (char c : lowered) {
    if (is_ascii_alnum(c)) {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(std::exchange(piece, {}));
    }
    if (pieces.size() == kSlugPieces) break;
  }
  if (!piece.empty() && pieces.size() < kSlugPieces) pieces.push_back(std::move(piece));
  return join_strings(pieces, "-");
}

}  // namespace

std::string article_slug(std::string_view text) {
  // Letters of any script are written in ASCII first ("Łódź" is "lodz").
  std::string slug = ascii_slug(unicode::to_ascii_latin(text));
  return slug.empty() ? ascii_slug(text) : slug;
}

}  // namespace quillory::text
