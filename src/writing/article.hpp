// The written article of a job ("article.json") and its parts: sections,
// content blocks, FAQ entries, search data and the generation report.
//
// One field table per record drives both the strict reader and the writer.
// Keys are snake_case except inside blocks, which keep the camelCase keys of
// the model replies ("frameId", "timestampMs"), so a reply's blocks go into a
// section unconverted. Reading follows the shared JSON rules: keys in any
// order ("kind" anywhere in a block), unknown keys skipped and lost on the
// next write, a repeated key or a null fails (null is taken only by
// `generation`), integers checked against their width. The writer puts every
// key in table order, "generation" as null when there is none, pretty-printed
// with a two-space indent and no final line break.
//
// Plain values; pure functions except save_article, which writes one file.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::writing {

struct SectionOutput;  // a section reply, writing/replies.hpp

// The variants of a content block, in the order a reader's error lists them.
struct Paragraph {
  std::string text;
  bool operator==(const Paragraph&) const = default;
};
struct Figure {
  std::string frame_id;  // the id of one of the job's frames
  std::string caption;
  std::string alt;
  bool operator==(const Figure&) const = default;
};
struct List {
  std::vector<std::string> items;
  bool operator==(const List&) const = default;
};
struct Heading {
  uint8_t level = 3;  // the file takes 0..255; writers produce 3 and 4
  std::string text;
  bool operator==(const Heading&) const = default;
};
struct Quote {
  std::string text;
  int64_t timestamp_ms = 0;  // from the start of the video
  bool operator==(const Quote&) const = default;
};

// One unit of section content, tagged by "kind" in JSON.
using Block = std::variant<Paragraph, Figure, List, Heading, Quote>;

// A piece of the writer's text that a pass took out or replaced, and why:
// what a developer reads when a user asks where a sentence went.
struct Removal {
  std::string pass;    // the pass that took it out ("drop_repeated_article_sentences")
  std::string part;    // where it stood: a section id, "intro", "faq 2", "meta_title"
  std::string text;    // the sentence, item or heading as it stood
  std::string reason;  // why, in one sentence
  bool operator==(const Removal&) const = default;
};

struct ArticleSection {
  std::string id;
  std::string heading;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::vector<Block> blocks;
  std::vector<std::string> warnings;
  // What the passes took out of this section so far; the finished article
  // keeps them in its generation record instead.
  std::vector<Removal> removals;
  bool operator==(const ArticleSection&) const = default;
};

struct FaqItem {
  std::string question;
  std::string answer;
  bool operator==(const FaqItem&) const = default;
};

struct Seo {
  std::string meta_title;
  std::string meta_description;
  std::string slug;
  std::vector<std::string> keywords;
  bool operator==(const Seo&) const = default;
};

// How the article was produced; carried along unchanged, never acted on.
struct Generation {
  std::string outline_source;
  std::vector<std::string> fallback_sections;
  std::vector<std::string> reviewed_sections;
  std::vector<std::string> review_kept_original;
  std::vector<std::string> audited_sections;
  uint64_t verdicts_found = 0;
  uint64_t verdicts_appended = 0;
  std::vector<std::string> seo_issues;
  uint64_t language_corrections = 0;
  std::vector<Removal> removals;  // every removal of every pass, in the order made
  // What the user must know of the finished job before publishing: a part
  // the model could not write, a step that fell back, words to avoid left
  // in; one sentence each, naming the section or text it concerns.
  std::vector<std::string> warnings;
  bool operator==(const Generation&) const = default;
};

struct Article {
  std::string title;
  std::string language;  // language code of the text, such as "en"
  std::string summary;
  std::string intro;
  std::string conclusion;
  std::string prompt_version;
  std::vector<ArticleSection> sections;
  std::vector<FaqItem> faq;
  Seo seo;
  std::optional<Generation> generation;
  bool operator==(const Article&) const = default;
};

inline constexpr std::string_view kArticleFile = "article.json";
inline constexpr std::string_view kPromptVersion = "2025-09-z";

// The article from the bytes of its file. The error is the reader's one
// line, ending " at line L column C". Nothing is kept of a failed read.
std::expected<Article, util::JsonError> parse_article(std::string_view bytes);

// One section from the bytes of a section file the write stage stored; as
// parse_article, only white space (space, tab, line feed, carriage return)
// may follow the value.
std::expected<ArticleSection, util::JsonError> parse_article_section(std::string_view bytes);

// Moves every section's removals into the generation record (made when
// missing), after those already there; a removal without a part takes its
// section's id.
void gather_removals(Article& article);

// The bytes of the article file. Cannot fail.
std::string article_to_json(const Article& article);

// Replaces the file at `path` whole with article_to_json's bytes, through a
// temporary file in the same folder, so a reader sees the old file or the
// new one. Kind internal with the file system's reason on failure; the old
// file then stays. Requires: the folder of `path` exists.
std::expected<void, AppError> save_article(const std::filesystem::path& path,
                                           const Article& article);

// Moves the reply's quotation into its blocks: dropped when its text is
// blank, else a Quote block with the text as given, placed right after the
// first Paragraph block, or last when there is none. The reply comes back
// without a quotation.
SectionOutput insert_section_quote(SectionOutput reply);

// `total` plus the words of every paragraph text and list item; headings,
// quotes and figures add nothing. Words are counted by
// util::count_words.
uint64_t count_paragraph_and_list_words(std::span<const Block> blocks, uint64_t total);

// Words (util::count_words) of the intro,
// conclusion, FAQ questions and answers, section headings, and block texts:
// paragraph, heading and quote texts, list items, figure captions. Title,
// summary, search data, ids, warnings and figure ids or alt texts are not
// counted.
uint64_t count_article_words(const Article& article);

}  // namespace quillory::writing

namespace quillory::util::json {

// The variants are named "variant Block::…" so that a type error expects
// "struct variant Block::Paragraph" and so on.
template <>
struct Record<writing::Paragraph> {
  static constexpr std::string_view name = "variant Block::Paragraph";
  static constexpr auto fields = std::tuple{field("text", &writing::Paragraph::text)};
};
template <>
struct Record<writing::Figure> {
  static constexpr std::string_view name = "variant Block::Figure";
  static constexpr auto fields =
      std::tuple{field("frameId", &writing::Figure::frame_id),
                 field("caption", &writing::Figure::caption), field("alt", &writing::Figure::alt)};
};
template <>
struct Record<writing::List> {
  static constexpr std::string_view name = "variant Block::List";
  static constexpr auto fields = std::tuple{field("items", &writing::List::items)};
};
template <>
struct Record<writing::Heading> {
  static constexpr std::string_view name = "variant Block::Heading";
  static constexpr auto fields =
      std::tuple{field("level", &writing::Heading::level), field("text", &writing::Heading::text)};
};
template <>
struct Record<writing::Quote> {
  static constexpr std::string_view name = "variant Block::Quote";
  static constexpr auto fields = std::tuple{field("text", &writing::Quote::text),
                                            field("timestampMs", &writing::Quote::timestamp_ms)};
};
template <>
struct TaggedUnion<writing::Block> {
  static constexpr std::string_view name = "Block";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 5> names = {"paragraph", "figure", "list",
                                                            "heading", "quote"};
};

template <>
struct Record<writing::Removal> {
  using R = writing::Removal;
  static constexpr std::string_view name = "Removal";
  static constexpr auto fields = std::tuple{field("pass", &R::pass), field("part", &R::part),
                                            field("text", &R::text), field("reason", &R::reason)};
};
template <>
struct Record<writing::ArticleSection> {
  using S = writing::ArticleSection;
  static constexpr std::string_view name = "ArticleSection";
  static constexpr auto fields = std::tuple{
      field("id", &S::id),
      field("heading", &S::heading),
      field("start_ms", &S::start_ms),
      field("end_ms", &S::end_ms),
      field("blocks", &S::blocks),
      field("warnings", &S::warnings, kAbsentDefault),
      field("removals", &S::removals, kAbsentDefault),
  };
};
template <>
struct Record<writing::FaqItem> {
  static constexpr std::string_view name = "FaqItem";
  static constexpr auto fields = std::tuple{field("question", &writing::FaqItem::question),
                                            field("answer", &writing::FaqItem::answer)};
};
template <>
struct Record<writing::Seo> {
  static constexpr std::string_view doc =
      " Search-engine metadata that goes with the article (not part of the body).";
  static constexpr auto where = std::source_location::current();
  using S = writing::Seo;
  static constexpr std::string_view name = "Seo";
  static constexpr auto fields = std::tuple{
      field("meta_title", &S::meta_title), field("meta_description", &S::meta_description),
      field("slug", &S::slug), field("keywords", &S::keywords)};
};
template <>
struct Record<writing::Generation> {
  using G = writing::Generation;
  static constexpr std::string_view name = "Generation";
  static constexpr auto fields = std::tuple{
      field("outline_source", &G::outline_source),
      field("fallback_sections", &G::fallback_sections),
      field("reviewed_sections", &G::reviewed_sections),
      field("review_kept_original", &G::review_kept_original),
      field("audited_sections", &G::audited_sections, kAbsentDefault),
      field("verdicts_found", &G::verdicts_found, kAbsentDefault),
      field("verdicts_appended", &G::verdicts_appended, kAbsentDefault),
      field("seo_issues", &G::seo_issues, kAbsentDefault),
      field("language_corrections", &G::language_corrections, kAbsentDefault),
      field("removals", &G::removals, kAbsentDefault),
      field("warnings", &G::warnings, kAbsentDefault),
  };
};
template <>
struct Record<writing::Article> {
  using A = writing::Article;
  static constexpr std::string_view name = "Article";
  static constexpr auto fields = std::tuple{
      field("title", &A::title),
      field("language", &A::language),
      field("summary", &A::summary),
      field("intro", &A::intro, kAbsentDefault),
      field("conclusion", &A::conclusion, kAbsentDefault),
      field("prompt_version", &A::prompt_version),
      field("sections", &A::sections),
      field("faq", &A::faq, kAbsentDefault),
      field("seo", &A::seo, kAbsentDefault),
      field("generation", &A::generation, kAbsentDefault),
  };
};

}  // namespace quillory::util::json
