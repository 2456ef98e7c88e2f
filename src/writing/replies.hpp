// The records that structured model replies are read into: planning
// (topics, outline, frame picks), writing (framing, sections, the fast
// article) and review (FAQ, transcript fix, extras, grounding, quote check,
// line picks, facts and verdicts, proofreading).
//
// Keys are the camelCase names of the replies, matched byte for byte. One
// field table per record drives reader and writer. Reading is strict and
// converts nothing: a text takes a string, a list an array, an integer a
// number written as an integer within its width; null fails everywhere
// except `quote` of SectionOutput. Keys a record does not know are ignored;
// a missing key fails ("missing field `x`") unless its table gives a default
// (empty text or list). The reader checks kinds only: value limits belong to
// the reply schemas, checked before reading. Once read, every title, meta
// title, meta description, heading and figure caption and alt text is made
// one line (util::one_line).
//
// Blocks are the article's Block, FAQ entries its FaqItem, and verdicts the
// stored writing::Verdict: one table each, shared with the stored files.
// Plain values; pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/json_codec.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::writing {

// ---- planning ----

struct TopicReply {
  std::string title;
  std::string summary;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const TopicReply&) const = default;
};
struct TopicsReply {
  std::vector<TopicReply> topics;
  bool operator==(const TopicsReply&) const = default;
};

struct OutlineSectionReply {
  std::string heading;
  std::vector<std::string> key_points;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const OutlineSectionReply&) const = default;
};
struct OutlineReply {
  std::string title;
  std::string summary;
  std::vector<OutlineSectionReply> sections;
  std::string focus_keyword;
  std::vector<std::string> secondary_keywords;
  std::string angle;
  bool operator==(const OutlineReply&) const = default;
};

struct FramePickReply {
  std::vector<std::string> frame_ids;  // in the order they are to appear
  bool operator==(const FramePickReply&) const = default;
};

// ---- writing ----

struct IntroConclusionReply {
  std::string title;
  std::string summary;
  std::string intro;
  std::string conclusion;
  std::string meta_title;
  std::string meta_description;
  std::string slug;
  std::vector<std::string> keywords;  // the focus keyword first
  std::vector<FaqItem> faq;
  bool operator==(const IntroConclusionReply&) const = default;
};

struct QuoteOut {
  std::string text;
  int64_t timestamp_ms = 0;
  bool operator==(const QuoteOut&) const = default;
};
struct SectionOutput {
  std::string heading;
  std::vector<Block> blocks;
  std::optional<QuoteOut> quote;  // absent and null both mean none
  bool operator==(const SectionOutput&) const = default;
};

// ---- review ----

struct FaqReply {
  std::vector<FaqItem> faq;
  bool operator==(const FaqReply&) const = default;
};

struct TranscriptFix {
  std::string text;
  bool operator==(const TranscriptFix&) const = default;
};

// The figures' captions in another language, in the order they were sent.
struct CaptionsReply {
  std::vector<std::string> captions;
  bool operator==(const CaptionsReply&) const = default;
};

// The fixed lists of an article; each may be absent (empty), none null.
struct ExtrasReply {
  std::vector<std::string> pros;
  std::vector<std::string> cons;
  std::vector<std::string> best_for;
  std::vector<std::string> not_for;
  std::vector<std::string> objectives;
  std::vector<std::string> recap;
  std::vector<std::string> takeaways;
  std::vector<std::string> mentions;
  std::vector<std::string> requirements;
  std::vector<std::string> troubleshooting;
  std::vector<std::string> guest;
  std::vector<std::string> whats_new;
  bool operator==(const ExtrasReply&) const = default;
};

// Sentence numbers as the prompt gave them, counting from 1.
struct GroundReply {
  std::vector<uint64_t> unsupported;
  std::vector<uint64_t> repeated;
  bool operator==(const GroundReply&) const = default;
};

struct QuoteReply {
  bool complete = false;
  bool operator==(const QuoteReply&) const = default;
};

struct Pick {
  int64_t line = 0;  // the number the prompt gave the line, as PickLineCodec reads it
  std::string kind;
  bool operator==(const Pick&) const = default;
};
struct Picks {
  std::vector<Pick> picks;
  bool operator==(const Picks&) const = default;
};

// A picked line as any integer, as the schema allows: one past the largest
// i64 reads as that largest value, which names no line either, so a wrong
// pick is skipped on its own instead of failing the whole reply.
struct PickLineCodec {
  static util::json::Read<int64_t> read(const util::JsonNode& node,
                                        const util::json::ReadContext& ctx);
  static void write(util::JsonWriter& w, int64_t v) { w.i64(v); }
  static std::string expecting() { return "i64"; }
};

// The reply of both the facts and the verdicts step.
struct VerdictsReply {
  std::vector<writing::Verdict> verdicts;
  bool operator==(const VerdictsReply&) const = default;
};

struct Correction {
  uint64_t id = 0;  // the id the prompt gave the text
  std::string find;
  std::string replace;
  bool operator==(const Correction&) const = default;
};
struct ProofreadReply {
  std::vector<Correction> corrections;
  bool operator==(const ProofreadReply&) const = default;
};

// ---- fast article ----

struct FastSection {
  std::string heading;
  std::vector<int64_t> fact_ids;  // as numbered in the prompt's list of facts
  std::vector<Block> blocks;
  bool operator==(const FastSection&) const = default;
};
struct FastArticle {
  std::string focus_keyword;
  std::string title;
  std::string summary;
  std::string intro;
  std::string conclusion;
  std::string meta_title;
  std::string meta_description;
  std::string slug;
  std::vector<std::string> keywords;
  std::vector<FastSection> sections;
  std::vector<FaqItem> faq;
  ExtrasReply lists;
  bool operator==(const FastArticle&) const = default;
};

// Reads a reply value that passed its schema into its record. The value is
// an already-parsed one, so a repeated key has kept its later value and
// errors carry no position. T is one of the reply records above (TopicsReply,
// OutlineReply, FramePickReply, IntroConclusionReply, SectionOutput,
// FastArticle, FaqReply, TranscriptFix, CaptionsReply, ExtrasReply,
// GroundReply, QuoteReply, Picks, VerdictsReply, ProofreadReply).
template <class T>
util::json::Read<T> read_reply(const nlohmann::json& value);

}  // namespace quillory::writing

namespace quillory::util::json {

template <>
struct Record<writing::TopicReply> {
  using R = writing::TopicReply;
  static constexpr std::string_view name = "TopicReply";
  static constexpr auto fields =
      std::tuple{field("title", &R::title), field("summary", &R::summary),
                 field("startMs", &R::start_ms), field("endMs", &R::end_ms)};
};
template <>
struct Record<writing::TopicsReply> {
  static constexpr std::string_view name = "TopicsReply";
  static constexpr auto fields = std::tuple{field("topics", &writing::TopicsReply::topics)};
};
template <>
struct Record<writing::OutlineSectionReply> {
  using R = writing::OutlineSectionReply;
  static constexpr std::string_view name = "OutlineSectionReply";
  static constexpr auto fields =
      std::tuple{field("heading", &R::heading), field("keyPoints", &R::key_points),
                 field("startMs", &R::start_ms), field("endMs", &R::end_ms)};
};
template <>
struct Record<writing::OutlineReply> {
  using R = writing::OutlineReply;
  static constexpr std::string_view name = "OutlineReply";
  static constexpr auto fields = std::tuple{
      field("title", &R::title),
      field("summary", &R::summary),
      field("sections", &R::sections),
      field("focusKeyword", &R::focus_keyword, kAbsentDefault),
      field("secondaryKeywords", &R::secondary_keywords, kAbsentDefault),
      field("angle", &R::angle, kAbsentDefault),
  };
};
template <>
struct Record<writing::FramePickReply> {
  static constexpr std::string_view name = "FramePickReply";
  static constexpr auto fields = std::tuple{field("frameIds", &writing::FramePickReply::frame_ids)};
};

template <>
struct Record<writing::IntroConclusionReply> {
  using R = writing::IntroConclusionReply;
  static constexpr std::string_view name = "IntroConclusionReply";
  static constexpr auto fields = std::tuple{
      field("title", &R::title),
      field("summary", &R::summary),
      field("intro", &R::intro),
      field("conclusion", &R::conclusion),
      field("metaTitle", &R::meta_title, kAbsentDefault),
      field("metaDescription", &R::meta_description, kAbsentDefault),
      field("slug", &R::slug, kAbsentDefault),
      field("keywords", &R::keywords, kAbsentDefault),
      field("faq", &R::faq, kAbsentDefault),
  };
};
template <>
struct Record<writing::QuoteOut> {
  static constexpr std::string_view name = "QuoteOut";
  static constexpr auto fields = std::tuple{field("text", &writing::QuoteOut::text),
                                            field("timestampMs", &writing::QuoteOut::timestamp_ms)};
};
template <>
struct Record<writing::SectionOutput> {
  using R = writing::SectionOutput;
  static constexpr std::string_view name = "SectionOutput";
  static constexpr auto fields =
      std::tuple{field("heading", &R::heading), field("blocks", &R::blocks),
                 field("quote", &R::quote, kAbsentDefault)};
};

template <>
struct Record<writing::FaqReply> {
  static constexpr std::string_view name = "FaqReply";
  static constexpr auto fields = std::tuple{field("faq", &writing::FaqReply::faq)};
};
template <>
struct Record<writing::TranscriptFix> {
  static constexpr std::string_view name = "TranscriptFix";
  static constexpr auto fields = std::tuple{field("text", &writing::TranscriptFix::text)};
};
template <>
struct Record<writing::CaptionsReply> {
  static constexpr std::string_view name = "CaptionsReply";
  static constexpr auto fields = std::tuple{field("captions", &writing::CaptionsReply::captions)};
};
template <>
struct Record<writing::ExtrasReply> {
  using R = writing::ExtrasReply;
  static constexpr std::string_view name = "ExtrasReply";
  static constexpr auto fields = std::tuple{
      field("pros", &R::pros, kAbsentDefault),
      field("cons", &R::cons, kAbsentDefault),
      field("bestFor", &R::best_for, kAbsentDefault),
      field("notFor", &R::not_for, kAbsentDefault),
      field("objectives", &R::objectives, kAbsentDefault),
      field("recap", &R::recap, kAbsentDefault),
      field("takeaways", &R::takeaways, kAbsentDefault),
      field("mentions", &R::mentions, kAbsentDefault),
      field("requirements", &R::requirements, kAbsentDefault),
      field("troubleshooting", &R::troubleshooting, kAbsentDefault),
      field("guest", &R::guest, kAbsentDefault),
      field("whatsNew", &R::whats_new, kAbsentDefault),
  };
};
template <>
struct Record<writing::GroundReply> {
  using R = writing::GroundReply;
  static constexpr std::string_view name = "GroundReply";
  static constexpr auto fields = std::tuple{field("unsupported", &R::unsupported),
                                            field("repeated", &R::repeated, kAbsentDefault)};
};
template <>
struct Record<writing::QuoteReply> {
  static constexpr std::string_view name = "QuoteReply";
  static constexpr auto fields = std::tuple{field("complete", &writing::QuoteReply::complete)};
};
template <>
struct Record<writing::Pick> {
  static constexpr std::string_view name = "Pick";
  static constexpr auto fields =
      std::tuple{field_with<writing::PickLineCodec>("line", &writing::Pick::line),
                 field("kind", &writing::Pick::kind)};
};
template <>
struct Record<writing::Picks> {
  static constexpr std::string_view name = "Picks";
  static constexpr auto fields = std::tuple{field("picks", &writing::Picks::picks)};
};
template <>
struct Record<writing::VerdictsReply> {
  static constexpr std::string_view name = "VerdictsReply";
  static constexpr auto fields = std::tuple{field("verdicts", &writing::VerdictsReply::verdicts)};
};
template <>
struct Record<writing::Correction> {
  using R = writing::Correction;
  static constexpr std::string_view name = "Correction";
  static constexpr auto fields =
      std::tuple{field("id", &R::id), field("find", &R::find), field("replace", &R::replace)};
};
template <>
struct Record<writing::ProofreadReply> {
  static constexpr std::string_view name = "ProofreadReply";
  static constexpr auto fields =
      std::tuple{field("corrections", &writing::ProofreadReply::corrections)};
};

template <>
struct Record<writing::FastSection> {
  using R = writing::FastSection;
  static constexpr std::string_view name = "FastSection";
  static constexpr auto fields =
      std::tuple{field("heading", &R::heading), field("factIds", &R::fact_ids, kAbsentDefault),
                 field("blocks", &R::blocks)};
};
template <>
struct Record<writing::FastArticle> {
  using R = writing::FastArticle;
  static constexpr std::string_view name = "FastArticle";
  static constexpr auto fields = std::tuple{
      field("focusKeyword", &R::focus_keyword, kAbsentDefault),
      field("title", &R::title),
      field("summary", &R::summary),
      field("intro", &R::intro),
      field("conclusion", &R::conclusion),
      field("metaTitle", &R::meta_title, kAbsentDefault),
      field("metaDescription", &R::meta_description, kAbsentDefault),
      field("slug", &R::slug, kAbsentDefault),
      field("keywords", &R::keywords, kAbsentDefault),
      field("sections", &R::sections),
      field("faq", &R::faq, kAbsentDefault),
      field("lists", &R::lists, kAbsentDefault),
  };
};

}  // namespace quillory::util::json
