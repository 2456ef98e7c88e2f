/*
 * Builds the JSON values and strings that the write stage's prompts are filled with, and trims the
 * finished FAQ list in place. Frame ids are resolved to pointers once, and the prompt builders
 * then read those pointers without a null test. A single helper assigns verdicts to sections, so a
 * section's own verdicts, the article plan and the list from elsewhere agree as long as callers
 * pass the same ranges. Dropping flagged FAQ items matches them by position and sentence count, so
 * it has to run before anything else removes items or alters answers.
 */
#include "pipeline/write/prompt_inputs.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "text/section_context.hpp"
#include "text/sentences.hpp"

namespace quillory::pipeline {
namespace {

using nlohmann::json;

// Matched by exact equality, so a kind spelled or cased differently is never listed as reported
// elsewhere.
constexpr std::array<std::string_view, 3> kElsewhereKinds = {"negative", "limitation", "price"};
// Searched for as a substring of a section's warnings; if the text that writes the warning
// changes, fallback sections are no longer recognised.
constexpr std::string_view kFallbackWarning = "could not be written automatically";

std::size_t verdict_section(const writing::Verdict& verdict,
                            std::span<const text::SectionRange> ranges) {
  return text::nearest_section(ranges, verdict.timestamp_ms);
}

}  // namespace

SectionFrames section_frames(std::span<const std::string> frame_ids,
                             std::span<const media::FrameRecord> frames) {
  SectionFrames out;
  for (const std::string& id : frame_ids) {
    const auto found =
        std::ranges::find_if(frames, [&](const media::FrameRecord& f) { return f.id == id; });
    // The pointer refers into the caller's span. Skipped ids make the result shorter than
    // `frame_ids`, so positions in the two lists need not match.
    if (found != frames.end()) out.push_back(&*found);
  }
  return out;
}

std::string frame_clock_time(int64_t timestamp_ms) {
  // Clamping comes before the division because a negative remainder would print a sign: -1,500 ms
  // would give "0:-1". Part seconds are cut, not rounded, so 59,999 ms reads "0:59".
  const int64_t seconds = std::max<int64_t>(timestamp_ms, 0) / 1000;
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

json frame_prompt_objects(FrameList frames) {
  // Starting from an explicit array makes an empty frame list come out as [] and not as null.
  json out = json::array();
  for (const media::FrameRecord* f : frames) {
    // The time-based caption stands in only when the caption is absent; one that is present but
    // empty stays empty.
    out.push_back(
        {{"id", f->id},
         {"timestamp_ms", f->timestamp_ms},
         {"caption", f->caption.value_or("video frame at " + frame_clock_time(f->timestamp_ms))},
         {"visible_text", f->visible_text.value_or("")}});
  }
  return out;
}

json figure_prompt_objects(FrameList frames) {
  json out = json::array();
  for (const media::FrameRecord* f : frames) {
    out.push_back({{"id", f->id},
                   {"caption", f->caption.value_or("")},
                   {"visible_text", f->visible_text.value_or("")}});
  }
  return out;
}

std::vector<std::string> collect_frame_ids(FrameList frames) {
  std::vector<std::string> out;
  out.reserve(frames.size());
  for (const media::FrameRecord* f : frames) out.push_back(f->id);
  return out;
}

std::vector<text::SectionRange> section_ranges(std::span<const writing::OutlineSection> sections) {
  std::vector<text::SectionRange> out;
  out.reserve(sections.size());
  // Exactly one range per section, even an empty one, because a range's index is used as the
  // section's index.
  for (const writing::OutlineSection& s : sections) out.push_back({s.start_ms, s.end_ms});
  return out;
}

json section_verdict_objects(std::span<const writing::Verdict> verdicts,
                             std::span<const text::SectionRange> ranges, std::size_t index) {
  json out = json::array();
  for (const writing::Verdict& v : verdicts) {
    if (verdict_section(v, ranges) == index) {
      out.push_back({{"kind", v.kind}, {"statement", v.statement}});
    }
  }
  return out;
}

std::string article_plan_text(std::span<const writing::OutlineSection> sections,
                              std::span<const writing::Verdict> verdicts,
                              std::span<const text::SectionRange> ranges) {
  std::string plan;
  // `ranges` must come from these same `sections`, in the same order, or verdicts are printed
  // under the wrong heading.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const writing::OutlineSection& section = sections[i];
    if (i > 0) plan += '\n';
    plan += fmt::format("{}. {}", i + 1, section.heading);
    if (!section.key_points.empty())
      plan += fmt::format(" \u2014 {}", fmt::join(section.key_points, "; "));
    for (const writing::Verdict& v : verdicts) {
      // With two sections, a "price" verdict nearest the second is skipped at i = 0 and added at i
      // = 1, indented under the line that starts "2. ".
      if (verdict_section(v, ranges) == i)
        plan += fmt::format("\n   Reports ({}): {}", v.kind, v.statement);
    }
  }
  return plan;
}

std::vector<std::string> verdicts_elsewhere(std::span<const writing::Verdict> verdicts,
                                            std::span<const text::SectionRange> ranges,
                                            std::size_t index) {
  std::vector<std::string> out;
  for (const writing::Verdict& v : verdicts) {
    // The kind is tested first, so the nearest section is looked up only for verdicts of the
    // listed kinds.
    if (std::ranges::find(kElsewhereKinds, v.kind) != kElsewhereKinds.end() &&
        verdict_section(v, ranges) != index) {
      out.push_back(v.statement);
    }
  }
  return out;
}

void drop_positive_verdicts(json& objects) {
  if (!objects.is_array()) return;
  json kept = json::array();
  for (json& value : objects) {
    // For an element that is not an object, end() stands for "no kind", so it is kept like an
    // object without that key.
    const auto kind = value.is_object() ? value.find("kind") : value.end();
    const bool positive = kind != value.end() && kind->is_string() && *kind == "positive";
    if (!positive) kept.push_back(std::move(value));
  }
  // The loop moved the kept elements out, so the old array holds emptied values until this
  // assignment replaces it.
  objects = std::move(kept);
}

std::vector<std::string> verdict_statements(const json& values) {
  std::vector<std::string> out;
  if (!values.is_array()) return out;
  for (const json& value : values) {
    if (!value.is_object()) continue;
    const auto statement = value.find("statement");
    if (statement != value.end() && statement->is_string()) {
      out.push_back(statement->get<std::string>());
    }
  }
  return out;
}

json intro_section_objects(std::span<const writing::ArticleSection> sections) {
  json out = json::array();
  for (const writing::ArticleSection& s : sections) {
    out.push_back({{"heading", s.heading}, {"text", text::blocks_prompt_text(s.blocks)}});
  }
  return out;
}

std::vector<std::string> article_body_sections(std::span<const writing::ArticleSection> sections) {
  std::vector<std::string> out;
  out.reserve(sections.size());
  for (const writing::ArticleSection& s : sections) {
    out.push_back("## " + s.heading + "\n" + text::blocks_prompt_text(s.blocks));
  }
  return out;
}

std::vector<std::string> fallback_section_ids(std::span<const writing::ArticleSection> sections) {
  std::vector<std::string> out;
  for (const writing::ArticleSection& s : sections) {
    // One yes or no per section, so two matching warnings still list its id once.
    if (is_fallback_section(s)) out.push_back(s.id);
  }
  return out;
}

bool is_fallback_section(const writing::ArticleSection& section) {
  return std::ranges::any_of(section.warnings, [](const std::string& w) {
    return w.find(kFallbackWarning) != std::string::npos;
  });
}

void prune_faq_items(std::vector<writing::FaqItem>& items, const text::NameLists& names,
                     const text::Language& language) {
  // The filtered question serves only as a test: if the filter would change it, the whole item
  // goes and the shortened question is not used.
  std::erase_if(items, [&](const writing::FaqItem& item) {
    return item.answer.empty() ||
           text::drop_presenter_references(item.question, names, language) != item.question;
  });
}

void drop_faq_items_flagged(std::vector<writing::FaqItem>& items, std::span<const uint64_t> starts,
                            const std::unordered_set<uint64_t>& flagged,
                            const text::Language& language) {
  std::vector<writing::FaqItem> kept;
  // Items move to a second list so that `k` keeps pointing at the matching entry of `starts` after
  // an item is dropped.
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k >= starts.size()) {
      kept.push_back(std::move(items[k]));
      continue;
    }
    // Numbers s + 1 ... s + n + 1, compared without forming s + n + 1.
    const uint64_t s = starts[k];
    const uint64_t n = text::split_sentences(items[k].answer, language).size();
    // With s = 4 and n = 2 the item owns 5, 6 and 7: 7 gives 7 - 4 - 1 = 2, which passes, and 8
    // gives 3, which fails. Testing `number > s` first keeps the unsigned subtraction from
    // wrapping.
    const auto owned = [&](uint64_t number) { return number > s && number - s - 1 <= n; };
    if (std::ranges::none_of(flagged, owned)) kept.push_back(std::move(items[k]));
  }
  items = std::move(kept);
}

void strip_overused_faq_phrases(std::vector<writing::FaqItem>& items) {
  for (writing::FaqItem& item : items) {
    item.answer = text::drop_overused_phrase_sentences(item.answer, text::kOverusedPhrases);
  }
  // Runs after the loop because an answer may become empty only through the sentences dropped
  // there.
  std::erase_if(items, [](const writing::FaqItem& item) { return item.answer.empty(); });
}

}  // namespace quillory::pipeline
