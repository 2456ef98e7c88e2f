#include "text/fixed_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "text/checks.hpp"
#include "text/keys.hpp"
#include "text/strings.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr double kNearDuplicate = 0.7;
constexpr std::size_t kMaxPros = 7;
constexpr std::size_t kMaxCons = 8;
constexpr int64_t kHourMs = 3'600'000;

std::optional<ArticleSection> section_of_items(std::string_view id, std::string_view heading,
                                               const std::vector<std::string>& items,
                                               int64_t time_ms) {
  std::vector<std::string> tidy = tidy_list_items(items);
  if (tidy.empty()) return std::nullopt;
  return list_section(id, heading, {List{std::move(tidy)}}, time_ms);
}

std::vector<std::string> statements_of(std::span<const pipeline::Verdict> verdicts,
                                       std::initializer_list<std::string_view> kinds) {
  std::vector<std::string> out;
  for (const pipeline::Verdict& v : verdicts) {
    if (std::ranges::find(kinds, v.kind) != kinds.end()) out.push_back(v.statement);
  }
  return out;
}

int64_t end_of_last(std::span<const ArticleSection> sections) {
  return sections.empty() ? 0 : sections.back().end_ms;
}

void append(std::vector<ArticleSection>& out, std::optional<ArticleSection> section) {
  if (section) out.push_back(std::move(*section));
}

// The twelve lists of a reply in their fixed order.
std::array<std::vector<std::string>*, 12> lists_of(writing::ExtrasReply& r) {
  return {&r.pros,  &r.cons,      &r.best_for, &r.not_for,      &r.objectives,
          &r.recap, &r.takeaways, &r.mentions, &r.requirements, &r.troubleshooting,
          &r.guest, &r.whats_new};
}

bool near_duplicate(std::string_view a, std::string_view b) {
  return text_containment(a, b) >= kNearDuplicate && text_containment(b, a) >= kNearDuplicate;
}

}  // namespace

ArticleSection list_section(std::string_view id, std::string_view heading,
                            std::vector<Block> blocks, int64_t time_ms) {
  ArticleSection s;
  s.id = std::string(id);
  s.heading = std::string(heading);
  s.blocks = std::move(blocks);
  s.start_ms = time_ms;
  s.end_ms = time_ms;
  return s;
}

std::vector<std::string> tidy_list_items(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const std::string& item : items) {
    const std::vector<std::string_view> words = unicode::split_white_space(item);
    if (words.empty()) continue;
    out.push_back(join_strings(std::vector<std::string>(words.begin(), words.end()), " "));
  }
  return out;
}

std::optional<ArticleSection> issues_list(std::span<const pipeline::Verdict> verdicts,
                                          int64_t time_ms) {
  return section_of_items("x-issues", "Known issues and limits",
                          statements_of(verdicts, {"negative", "limitation"}), time_ms);
}

std::optional<ArticleSection> pricing_list(std::span<const pipeline::Verdict> verdicts,
                                           int64_t time_ms, std::string_view heading) {
  return section_of_items("x-pricing", heading, statements_of(verdicts, {"price"}), time_ms);
}

std::optional<ArticleSection> glance_list(std::span<const ArticleSection> sections) {
  std::vector<std::string> headings;
  for (const ArticleSection& s : sections) headings.push_back(s.heading);
  return section_of_items("x-glance", "The list at a glance", headings, end_of_last(sections));
}

std::string chapter_line(const ArticleSection& section) {
  const int64_t s = std::max<int64_t>(0, section.start_ms / 1000);
  const std::string time = section.start_ms < kHourMs
                               ? fmt::format("{:02}:{:02}", s / 60, s % 60)
                               : fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
  return time + " " + section.heading;
}

std::optional<ArticleSection> chapters_list(std::span<const ArticleSection> sections) {
  std::vector<std::string> lines;
  for (const ArticleSection& s : sections) lines.push_back(chapter_line(s));
  return section_of_items("x-chapters", "Chapters", lines, end_of_last(sections));
}

std::vector<ArticleSection> lists_without_model(jobs::ContentType content_type,
                                                std::span<const ArticleSection> sections,
                                                std::span<const pipeline::Verdict> verdicts) {
  const int64_t time = end_of_last(sections);
  std::vector<ArticleSection> out;
  switch (content_type) {
    case jobs::ContentType::review: append(out, pricing_list(verdicts, time, "Pricing")); break;
    case jobs::ContentType::listicle: append(out, glance_list(sections)); break;
    case jobs::ContentType::podcast: append(out, chapters_list(sections)); break;
    case jobs::ContentType::news:
      append(out, issues_list(verdicts, time));
      append(out, pricing_list(verdicts, time, "Pricing and availability"));
      break;
    case jobs::ContentType::seo:
    case jobs::ContentType::how_to:
    case jobs::ContentType::course:
    case jobs::ContentType::interview: break;
  }
  return out;
}

bool keep_list_item(FirstPerson first_person, const NameLists& names, std::string_view item) {
  if (first_person == FirstPerson::not_allowed && is_first_person(item)) return false;
  if (is_untested_remark(item)) return false;
  if (names.empty() && unicode::to_lower(item).find("the presenter") == std::string::npos) {
    return true;
  }
  return drop_presenter_references(item, names) == item;
}

void merge_near_duplicate_items(writing::ExtrasReply& reply, FirstPerson first_person,
                                const NameLists& names) {
  for (std::vector<std::string>* list : lists_of(reply)) {
    std::vector<std::string> kept;
    for (std::string& item : *list) {
      if (!keep_list_item(first_person, names, item)) continue;
      if (std::ranges::any_of(kept,
                              [&](const std::string& k) { return near_duplicate(k, item); })) {
        continue;
      }
      kept.push_back(std::move(item));
    }
    *list = std::move(kept);
  }
  if (reply.pros.size() > kMaxPros) reply.pros.resize(kMaxPros);
  if (reply.cons.size() > kMaxCons) reply.cons.resize(kMaxCons);
}

}  // namespace quillory::text
