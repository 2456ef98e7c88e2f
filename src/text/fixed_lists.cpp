#include "text/fixed_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "text/checks.hpp"
#include "text/headings.hpp"
#include "text/keys.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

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

std::vector<std::string> statements_of(std::span<const writing::Verdict> verdicts,
                                       std::initializer_list<std::string_view> kinds) {
  std::vector<std::string> out;
  for (const writing::Verdict& v : verdicts) {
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

using Keys = std::vector<std::string>;

// Fewest keys of n that must be found for a containment of kNearDuplicate.
std::size_t needed_keys(std::size_t n) {
  std::size_t m = 0;
  while (static_cast<double>(m) / static_cast<double>(n) < kNearDuplicate) ++m;
  return m;
}

// The items of one list without those that are near duplicates of an
// earlier kept item. Each item is keyed once, and a kept item is found
// through an index instead of comparing all pairs: two items that share at
// least t keys share one among the first |keys| - t + 1 keys of each in any
// one order (rarest first here, so common keys are seldom indexed), so
// only those keys are indexed and looked up. An item without keys ("No
// API.", "빠릅니다.") is a duplicate only of a kept item with the same text.
std::vector<std::string> drop_near_duplicates(std::vector<std::string> items) {
  std::vector<Keys> keys;
  std::unordered_map<std::string, std::size_t> frequency;
  for (const std::string& item : items) {
    keys.push_back(word_keys(item));
    for (const std::string& k : keys.back()) ++frequency[k];
  }
  std::unordered_map<std::string, std::vector<std::size_t>> index;  // key -> positions in `kept`
  std::vector<std::string> kept;
  std::vector<const Keys*> kept_keys;
  std::vector<std::size_t> seen_for;  // per kept item: the last item it was compared with, + 1
  std::unordered_set<std::string> kept_keyless;  // the matched texts of kept items without keys
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::vector<std::pair<std::size_t, const std::string*>> prefix;  // rarest keys first
    for (const std::string& k : keys[i]) prefix.emplace_back(frequency.at(k), &k);
    std::ranges::sort(prefix, [](const auto& a, const auto& b) {
      return std::pair(a.first, std::string_view(*a.second)) <
             std::pair(b.first, std::string_view(*b.second));
    });
    if (!prefix.empty()) prefix.resize(prefix.size() - needed_keys(prefix.size()) + 1);
    const std::string keyless = keys[i].empty() ? normalize_for_match(items[i]) : std::string();
    bool duplicate = keys[i].empty() && kept_keyless.contains(keyless);
    for (std::size_t p = 0; p < prefix.size() && !duplicate; ++p) {
      const auto holders = index.find(*prefix[p].second);
      if (holders == index.end()) continue;
      for (std::size_t j : holders->second) {
        if (seen_for[j] == i + 1) continue;
        seen_for[j] = i + 1;
        if (keys_near_duplicate(*kept_keys[j], keys[i])) {
          duplicate = true;
          break;
        }
      }
    }
    if (duplicate) continue;
    for (const auto& [count, k] : prefix) index[*k].push_back(kept.size());
    if (keys[i].empty()) kept_keyless.insert(keyless);
    kept.push_back(std::move(items[i]));
    kept_keys.push_back(&keys[i]);
    seen_for.push_back(0);
  }
  return kept;
}

// Level-3 headings over the non-empty tidied lists, in order.
std::vector<Block> headed_lists(
    std::initializer_list<std::pair<std::string_view, const std::vector<std::string>*>> parts) {
  std::vector<Block> out;
  for (const auto& [heading, items] : parts) {
    std::vector<std::string> tidy = tidy_list_items(*items);
    if (tidy.empty()) continue;
    out.push_back(Heading{3, std::string(heading)});
    out.push_back(List{std::move(tidy)});
  }
  return out;
}

void append_headed(std::vector<ArticleSection>& out, std::string_view id, std::string_view heading,
                   std::vector<Block> blocks, int64_t time_ms) {
  if (!blocks.empty()) out.push_back(list_section(id, heading, std::move(blocks), time_ms));
}

// A text as the repeat tests compare it, with the product's name folded
// out: its word keys, and, for a text without other keys, its normalised
// words between single spaces (" no api ").
struct Said {
  Keys keys;
  std::string words;
};

Said said_of(std::string_view text, const Keys& product_keys) {
  Said s{word_keys(text), ""};
  const auto of_product = [&](const std::string& k) {
    return std::ranges::binary_search(product_keys, k);
  };
  std::erase_if(s.keys, of_product);
  if (!s.keys.empty()) return s;
  const std::string normal = normalize_for_match(text);
  for (std::string_view w : unicode::split_white_space(normal)) {
    const Keys key = word_keys(w);
    if (key.size() == 1 && of_product(key.front())) continue;
    s.words += ' ';
    s.words += w;
  }
  if (!s.words.empty()) s.words += ' ';
  return s;
}

// Whether two texts say the same: near duplicates by their keys, or, both
// without keys, the words (two or more) of one standing in a row in the
// other ("No API." and "Pinbox has no API.").
bool says_the_same(const Said& a, const Said& b) {
  if (a.keys.empty() != b.keys.empty()) return false;
  if (!a.keys.empty()) return keys_near_duplicate(a.keys, b.keys);
  if (a.words.empty() || b.words.empty()) return false;
  const bool a_shorter = a.words.size() <= b.words.size();
  const std::string& shorter = a_shorter ? a.words : b.words;
  // Two words at least: " a " stands in nearly anything.
  if (std::ranges::count(shorter, ' ') < 3) return false;
  return (a_shorter ? b.words : a.words).find(shorter) != std::string::npos;
}

// Negative and limitation verdicts the cons do not back yet, judged
// against the cons as the model wrote them, and that no item already in the
// list says again once the product's name is folded ("There is no Pinbox app
// for Linux yet." against "There is no app for Linux yet.").
void add_unbacked_cons(std::vector<std::string>& cons, std::span<const writing::Verdict> verdicts,
                       std::string_view product, const Language& language) {
  const std::string written = join_strings(cons, " ");
  const Keys product_keys = word_keys(product);
  std::vector<Said> items;
  for (const std::string& item : cons) items.push_back(said_of(item, product_keys));
  for (const writing::Verdict& v : verdicts) {
    if ((v.kind != "negative" && v.kind != "limitation") ||
        statement_backed_by_text(v, written, language))
      continue;
    Said statement = said_of(v.statement, product_keys);
    if (std::ranges::any_of(items, [&](const Said& s) { return says_the_same(s, statement); }))
      continue;
    cons.push_back(v.statement);
    items.push_back(std::move(statement));
  }
}

bool repeats_an_item(std::string_view text, const std::vector<Said>& items,
                     const Keys& product_keys) {
  const Said said = said_of(text, product_keys);
  return std::ranges::any_of(items, [&](const Said& s) { return says_the_same(s, said); });
}

// Takes out of a body section every list whose items all repeat items of
// the fixed list, with a sub-heading that stood over nothing but it; what
// else the section says stays.
void drop_repeated_lists(ArticleSection& section, const std::vector<Said>& items,
                         const Keys& product_keys) {
  std::vector<Block> kept;
  for (std::size_t i = 0; i < section.blocks.size(); ++i) {
    const auto* l = std::get_if<List>(&section.blocks[i]);
    if (l == nullptr || !std::ranges::all_of(l->items, [&](const std::string& item) {
          return repeats_an_item(item, items, product_keys);
        })) {
      kept.push_back(std::move(section.blocks[i]));
      continue;
    }
    const bool heading_next =
        i + 1 == section.blocks.size() || std::holds_alternative<Heading>(section.blocks[i + 1]);
    if (heading_next && !kept.empty() && std::holds_alternative<Heading>(kept.back()))
      kept.pop_back();
  }
  section.blocks = std::move(kept);
}

// Whether a body section says nothing but what the list's items say: no
// quote, and every sentence and list item of it (none at all, too) repeats
// an item (says_the_same).
bool only_repeats(const ArticleSection& section, const std::vector<Said>& items,
                  const Keys& product_keys, const Language& language) {
  for (const Block& block : section.blocks) {
    if (std::holds_alternative<Quote>(block)) return false;
    std::vector<std::string> pieces;
    if (const auto* p = std::get_if<Paragraph>(&block)) pieces = split_sentences(p->text, language);
    if (const auto* l = std::get_if<List>(&block)) pieces = l->items;
    for (const std::string& piece : pieces) {
      if (!repeats_an_item(piece, items, product_keys)) return false;
    }
  }
  return true;
}

}  // namespace

std::array<std::vector<std::string>*, 12> lists_of(writing::ExtrasReply& r) {
  return {&r.pros,  &r.cons,      &r.best_for, &r.not_for,      &r.objectives,
          &r.recap, &r.takeaways, &r.mentions, &r.requirements, &r.troubleshooting,
          &r.guest, &r.whats_new};
}

std::vector<std::string> extras_items(const writing::ExtrasReply& reply) {
  writing::ExtrasReply copy = reply;
  std::vector<std::string> out;
  for (const std::vector<std::string>* list : lists_of(copy))
    out.insert(out.end(), list->begin(), list->end());
  return out;
}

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
  for (const std::string& raw : items) {
    const std::string item = strip_emphasis_marks(raw);
    const std::vector<std::string_view> words = unicode::split_white_space(item);
    if (words.empty()) continue;
    out.push_back(join_strings(std::vector<std::string>(words.begin(), words.end()), " "));
  }
  return out;
}

std::optional<ArticleSection> issues_list(std::span<const writing::Verdict> verdicts,
                                          int64_t time_ms, const writing::FixedTexts& texts) {
  return section_of_items("x-issues", texts.issues,
                          statements_of(verdicts, {"negative", "limitation"}), time_ms);
}

std::optional<ArticleSection> pricing_list(std::span<const writing::Verdict> verdicts,
                                           int64_t time_ms, std::string_view heading) {
  return section_of_items("x-pricing", heading, statements_of(verdicts, {"price"}), time_ms);
}

std::optional<ArticleSection> glance_list(std::span<const ArticleSection> sections,
                                          const writing::FixedTexts& texts) {
  std::vector<std::string> headings;
  // A bullet before "1. Find the studs" reads as a slip: the list's order
  // is the headings' numbering. renumber_heading knows which number is a list
  // number; its own "1. " is cut off again.
  constexpr std::size_t kOwnNumber = 3;
  for (const ArticleSection& s : sections)
    headings.push_back(renumber_heading(0, s.heading).substr(kOwnNumber));
  return section_of_items("x-glance", texts.glance, headings, end_of_last(sections));
}

std::string chapter_line(const ArticleSection& section) {
  const int64_t s = std::max<int64_t>(0, section.start_ms / 1000);
  const std::string time = section.start_ms < kHourMs
                               ? fmt::format("{:02}:{:02}", s / 60, s % 60)
                               : fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
  return time + " " + section.heading;
}

std::optional<ArticleSection> chapters_list(std::span<const ArticleSection> sections,
                                            const writing::FixedTexts& texts) {
  std::vector<std::string> lines;
  for (const ArticleSection& s : sections) lines.push_back(chapter_line(s));
  return section_of_items("x-chapters", texts.chapters, lines, end_of_last(sections));
}

std::vector<ArticleSection> lists_without_model(records::ContentType content_type,
                                                std::span<const ArticleSection> sections,
                                                const CopiedVerdicts& copied,
                                                const writing::FixedTexts& texts) {
  const std::span<const writing::Verdict> verdicts = copied.verdicts();
  const int64_t time = end_of_last(sections);
  std::vector<ArticleSection> out;
  switch (content_type) {
    case records::ContentType::review:
      append(out, pricing_list(verdicts, time, texts.pricing));
      break;
    case records::ContentType::listicle: append(out, glance_list(sections, texts)); break;
    case records::ContentType::podcast: append(out, chapters_list(sections, texts)); break;
    case records::ContentType::news:
      append(out, issues_list(verdicts, time, texts));
      append(out, pricing_list(verdicts, time, texts.pricing_and_availability));
      break;
    case records::ContentType::seo:
    case records::ContentType::how_to:
    case records::ContentType::course:
    case records::ContentType::interview: break;
  }
  return out;
}

bool keep_list_item(FirstPerson first_person, const NameLists& names, std::string_view item,
                    const Language& language) {
  if (first_person == FirstPerson::not_allowed && is_first_person(item, language)) return false;
  if (is_untested_remark(item)) return false;
  if (names.empty() && unicode::to_lower(item).find("the presenter") == std::string::npos) {
    return true;
  }
  return drop_presenter_references(item, names, language) == item;
}

void merge_near_duplicate_items(writing::ExtrasReply& reply, FirstPerson first_person,
                                const NameLists& names, const Language& language) {
  for (std::vector<std::string>* list : lists_of(reply)) {
    std::vector<std::string> kept;
    for (std::string& item : *list) {
      if (keep_list_item(first_person, names, item, language)) kept.push_back(std::move(item));
    }
    *list = drop_near_duplicates(std::move(kept));
  }
  if (reply.pros.size() > kMaxPros) reply.pros.resize(kMaxPros);
  if (reply.cons.size() > kMaxCons) reply.cons.resize(kMaxCons);
}

FixedLists fixed_lists_to_blocks(records::ContentType content_type, FirstPerson first_person,
                                 writing::ExtrasReply reply, const CopiedVerdicts& copied,
                                 std::span<const ArticleSection> sections,
                                 const writing::FixedTexts& texts, FixedLists lists,
                                 std::string_view product, const Language& language) {
  const int64_t d = end_of_last(sections);
  std::vector<ArticleSection>& lead = lists.leading;
  std::vector<ArticleSection>& trail = lists.trailing;
  switch (content_type) {
    case records::ContentType::seo:
      append(lead, section_of_items("x-takeaways", texts.takeaways, reply.takeaways, 0));
      break;
    case records::ContentType::review:
      if (first_person == FirstPerson::not_allowed)
        add_unbacked_cons(reply.cons, copied.verdicts(), product, language);
      append_headed(lead, "x-pros-cons", texts.pros_and_cons,
                    headed_lists({{texts.pros, &reply.pros}, {texts.cons, &reply.cons}}), 0);
      append_headed(
          trail, "x-who", texts.who,
          headed_lists({{texts.best_for, &reply.best_for}, {texts.not_for, &reply.not_for}}), d);
      break;
    case records::ContentType::how_to:
      append(lead, section_of_items("x-requirements", texts.requirements, reply.requirements, 0));
      append(trail, section_of_items("x-troubleshooting", texts.troubleshooting,
                                     reply.troubleshooting, d));
      append(trail, section_of_items("x-recap", texts.quick_recap, reply.recap, d));
      break;
    case records::ContentType::listicle: break;
    case records::ContentType::course:
      append(lead, section_of_items("x-objectives", texts.objectives, reply.objectives, 0));
      append(trail, section_of_items("x-recap", texts.recap, reply.recap, d));
      break;
    case records::ContentType::podcast:
      append(lead, section_of_items("x-takeaways", texts.takeaways, reply.takeaways, 0));
      append(trail, section_of_items("x-mentions", texts.mentions, reply.mentions, d));
      break;
    case records::ContentType::interview:
      append(lead, section_of_items("x-guest", texts.guest, reply.guest, 0));
      append(lead, section_of_items("x-takeaways", texts.takeaways, reply.takeaways, 0));
      break;
    case records::ContentType::news:
      append(lead, section_of_items("x-new", texts.whats_new, reply.whats_new, 0));
      break;
  }
  return lists;
}

void fold_sections_repeating_requirements(std::vector<ArticleSection>& sections,
                                          std::string_view product, const Language& language) {
  const auto list =
      std::ranges::find(sections, std::string_view("x-requirements"),
                        [](const ArticleSection& s) { return std::string_view(s.id); });
  if (list == sections.end()) return;
  const Keys product_keys = word_keys(product);
  std::vector<Said> items;
  for (const Block& block : list->blocks) {
    if (const auto* l = std::get_if<List>(&block)) {
      for (const std::string& item : l->items) items.push_back(said_of(item, product_keys));
    }
  }
  const auto after = static_cast<std::size_t>(list - sections.begin());
  std::vector<ArticleSection> kept;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    ArticleSection& section = sections[i];
    if (i <= after || section.id.starts_with("x-")) {
      kept.push_back(std::move(section));
      continue;
    }
    drop_repeated_lists(section, items, product_keys);
    if (!only_repeats(section, items, product_keys, language)) {
      kept.push_back(std::move(section));
      continue;
    }
    for (Block& block : section.blocks) {
      if (std::holds_alternative<Figure>(block)) kept.back().blocks.push_back(std::move(block));
    }
  }
  sections = std::move(kept);
}

}  // namespace quillory::text
