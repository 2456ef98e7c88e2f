#include "peers/scripted_model_echo.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "peers/standin.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::peers {
namespace {

using nlohmann::json;
namespace unicode = util::unicode;

// Outline sections asked for beyond this many are not made: a guard against
// a prompt that asks for millions.
constexpr int64_t kMaxSections = 100;

struct TimedLine {
  int64_t at = 0;  // the number in brackets: a time in ms, or a fact's id
  std::string text;
};

struct NumberedLine {
  int64_t number = 0;
  std::string text;
};

struct Heading {
  std::string heading;             // a "## " line without its mark
  std::string first_line;          // the first text line below it; "" when there is none
  std::vector<std::string> lines;  // every text line below it
};

struct Topic {
  std::string title;
  std::string summary;
  int64_t start = 0;
  int64_t end = 0;
};

std::optional<int64_t> read_number(std::string_view digits) {
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "<open><number><close><text>" with a non-empty text, as in "[1200] Hello".
std::optional<std::pair<int64_t, std::string>> read_marked(std::string_view line,
                                                           std::string_view open,
                                                           std::string_view close) {
  line = unicode::trim(line);
  if (!line.starts_with(open)) return std::nullopt;
  const auto end = line.find(close, open.size());
  if (end == std::string_view::npos) return std::nullopt;
  auto number = read_number(line.substr(open.size(), end - open.size()));
  std::string_view text = unicode::trim(line.substr(end + close.size()));
  if (!number || text.empty()) return std::nullopt;
  return std::pair{*number, std::string(text)};
}

std::string first_words(std::string_view text, std::size_t n) {
  std::string out;
  for (std::string_view word : unicode::split_white_space(text)) {
    if (n-- == 0) break;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The one JSON value at the start of `text`, whatever follows it; none when
// it does not parse. Reading from a stream stops after the value.
std::optional<json> json_at_start(std::string_view text) {
  std::istringstream in{std::string(text)};
  json value;
  try {
    in >> value;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return value;
}

int64_t int_member(const json& object, const char* camel, const char* snake) {
  for (const char* key : {camel, snake}) {
    auto it = object.find(key);
    if (it != object.end() && it->is_number_integer()) return it->get<int64_t>();
  }
  return 0;
}

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A list of topics as a stage prints it: an array of topic objects, or an
// object holding one under "topics"; none for any other value.
std::optional<std::vector<Topic>> read_topics(const json& value) {
  const json& list = value.is_object() && value.contains("topics") ? value["topics"] : value;
  if (!list.is_array() || !std::ranges::all_of(list, &json::is_object)) return std::nullopt;
  std::vector<Topic> topics;
  for (const json& t : list) {
    topics.push_back({text_member(t, "title"), text_member(t, "summary"),
                      int_member(t, "startMs", "start_ms"), int_member(t, "endMs", "end_ms")});
  }
  std::ranges::stable_sort(topics, {}, &Topic::start);
  return topics;
}

// The prompt line by line, with what the rules read from it.
class Prompt {
 public:
  explicit Prompt(std::string_view text) : text_(text) {
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines_.push_back(line);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
  }

  std::string_view text() const { return text_; }

  // Timed lines below the first line starting with `below`; every timed
  // line when there is no such line.
  std::vector<TimedLine> timed(std::string_view below = {}) const {
    std::vector<TimedLine> out;
    for (std::string_view line : lines_from(below)) {
      if (auto marked = read_marked(line, "[", "] "))
        out.push_back({marked->first, marked->second});
    }
    return out;
  }

  std::vector<NumberedLine> numbered() const {
    std::vector<NumberedLine> out;
    for (std::string_view line : lines_) {
      if (auto marked = read_marked(line, "", ". ")) out.push_back({marked->first, marked->second});
    }
    return out;
  }

  // The rest of the first line starting with `label`, trimmed.
  std::optional<std::string> labelled(std::string_view label) const {
    for (std::string_view line : lines_) {
      if (line.starts_with(label)) return std::string(unicode::trim(line.substr(label.size())));
    }
    return std::nullopt;
  }

  // The lines below the first line starting with `label`, up to a blank one.
  std::vector<std::string> block_below(std::string_view label) const {
    std::vector<std::string> out;
    auto lines = lines_from(label);
    if (lines.size() == lines_.size()) return out;
    for (std::string_view line : lines) {
      if (unicode::trim(line).empty()) break;
      out.emplace_back(unicode::trim(line));
    }
    return out;
  }

  // Each "## " heading with the text lines below it, up to
  // a blank line or the next heading; sub-headings ("### ") and the heading
  // said again are skipped, and list lines lose their "- ".
  std::vector<Heading> level_two() const {
    std::vector<Heading> out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!lines_[i].starts_with("## ")) continue;
      Heading h{std::string(unicode::trim(lines_[i].substr(3))), "", {}};
      for (std::size_t j = i + 1; j < lines_.size() && !lines_[j].starts_with("## "); ++j) {
        std::string_view line = unicode::trim(lines_[j]);
        if (line.empty()) break;
        if (line.starts_with("### ") || line == h.heading) continue;
        if (line.starts_with("- ")) line.remove_prefix(2);
        if (h.first_line.empty()) h.first_line = line;
        h.lines.emplace_back(line);
      }
      out.push_back(std::move(h));
    }
    return out;
  }

  // The first JSON list of topics printed on lines of their own, by start.
  std::vector<Topic> topics() const {
    for (std::string_view line : lines_) {
      std::string_view opening = unicode::trim_start(line);
      if (!opening.starts_with('[') && !opening.starts_with('{')) continue;
      auto value =
          json_at_start(text_.substr(static_cast<std::size_t>(opening.data() - text_.data())));
      if (!value) continue;
      if (auto topics = read_topics(*value)) return *topics;
    }
    return {};
  }

 private:
  std::span<const std::string_view> lines_from(std::string_view below) const {
    std::span<const std::string_view> all(lines_);
    if (below.empty()) return all;
    auto at = std::ranges::find_if(all, [&](std::string_view l) { return l.starts_with(below); });
    return at == all.end() ? all : all.subspan(static_cast<std::size_t>(at - all.begin()) + 1);
  }

  std::string_view text_;
  std::vector<std::string_view> lines_;
};

std::optional<std::string> first_set(std::initializer_list<std::optional<std::string>> texts) {
  for (const auto& t : texts) {
    if (t && !t->empty()) return t;
  }
  return std::nullopt;
}

// Lower-case letters and digits of the text, its words joined by "-".
std::string slug_of(std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  std::string slug;
  for (std::string_view word : unicode::split_white_space(lowered)) {
    std::string kept;
    for (char c : word) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += c;
    }
    if (kept.empty()) continue;
    if (!slug.empty()) slug += '-';
    slug += kept;
  }
  return slug;
}

json paragraph(std::string text) { return {{"kind", "paragraph"}, {"text", std::move(text)}}; }

json topic_value(const Topic& t) {
  return {{"title", t.title}, {"summary", t.summary}, {"startMs", t.start}, {"endMs", t.end}};
}

json twelve_empty_lists() {
  json lists = json::object();
  for (const char* name : {"pros", "cons", "bestFor", "notFor", "objectives", "recap", "takeaways",
                           "mentions", "requirements", "troubleshooting", "guest", "whatsNew"})
    lists[name] = json::array();
  return lists;
}

// ---- one rule per schema name ----

// A window: one topic over the whole window, named by its first line. A
// merge: the given topics by start, each ending where the next starts.
json echo_topics(const Prompt& p) {
  int64_t from = 0;
  int64_t to = 0;
  if (RE2::PartialMatch(p.text(), R"(from (\d+) ms to (\d+) ms)", &from, &to)) {
    Topic topic{"Topic", "", from, to};
    if (auto lines = p.timed(); !lines.empty()) {
      topic.title = first_words(lines.front().text, 6);
      topic.summary = lines.front().text;
    }
    return {{"topics", json::array({topic_value(topic)})}};
  }
  std::vector<Topic> topics = p.topics();
  json out = json::array();
  for (std::size_t i = 0; i < topics.size(); ++i) {
    Topic topic = topics[i];
    if (i + 1 < topics.size()) topic.end = topics[i + 1].start;
    out.push_back(topic_value(topic));
  }
  return {{"topics", std::move(out)}};
}

// A heading not used yet: the text, or the text numbered as a further
// piece of the same topic, "Setup (part 2)".
std::string distinct_heading(std::string heading, std::vector<std::string>& used) {
  std::string candidate = heading;
  for (int part = 2; std::ranges::find(used, candidate) != used.end(); ++part)
    candidate = fmt::format("{} (part {})", heading, part);
  used.push_back(candidate);
  return candidate;
}

// The fewest sections asked for, as equal slices of the video, each named by
// the topic its start falls in (its part when the topic spans several).
json echo_outline(const Prompt& p) {
  int64_t length = 0;
  int64_t fewest = 1;
  int64_t most = 1;
  RE2::PartialMatch(p.text(), R"(video of (\d+) ms)", &length);
  RE2::PartialMatch(p.text(), R"(between (\d+) and (\d+) sections)", &fewest, &most);
  fewest = std::min(fewest, kMaxSections);
  const std::vector<Topic> topics = p.topics();
  // length * k / fewest without overflow: the quotient and the remainder apart.
  auto slice_at = [&](int64_t k) { return length / fewest * k + length % fewest * k / fewest; };
  json sections = json::array();
  std::vector<std::string> used;
  for (int64_t k = 0; k < fewest; ++k) {
    const int64_t start = slice_at(k);
    auto covering = std::ranges::find_if(
        topics, [&](const Topic& t) { return t.start <= start && start < t.end; });
    std::string heading =
        covering != topics.end() ? covering->title : fmt::format("Part {}", k + 1);
    std::string point =
        covering != topics.end() && !covering->summary.empty() ? covering->summary : heading;
    sections.push_back({{"heading", distinct_heading(std::move(heading), used)},
                        {"keyPoints", json::array({std::move(point)})},
                        {"startMs", start},
                        {"endMs", slice_at(k + 1)}});
  }
  return {{"title", topics.empty() ? "Scripted article" : topics.front().title},
          {"summary", topics.empty() ? "" : topics.front().summary},
          {"focusKeyword", ""},
          {"secondaryKeywords", json::array()},
          {"angle", ""},
          {"sections", std::move(sections)}};
}

// Every timed line of four words or more, a price when it has a digit; the
// evidence is the line after its first word, so that it never reads the same
// as the statement (the verdicts step drops such items as repeats).
json gathered_items(const Prompt& p, std::string_view plain_kind) {
  json items = json::array();
  for (const TimedLine& line : p.timed()) {
    const std::vector<std::string_view> words = unicode::split_white_space(line.text);
    if (words.size() < 4) continue;
    const bool digit = std::ranges::any_of(line.text, [](char c) { return c >= '0' && c <= '9'; });
    std::string_view tail(words[1].data(), line.text.data() + line.text.size() - words[1].data());
    items.push_back({{"kind", digit ? std::string_view("price") : plain_kind},
                     {"statement", line.text},
                     {"evidence", first_words(tail, 12)},
                     {"timestampMs", line.at}});
  }
  return {{"verdicts", std::move(items)}};
}

json echo_facts(const Prompt& p) { return gathered_items(p, "fact"); }
json echo_verdicts(const Prompt& p) { return gathered_items(p, "positive"); }

json echo_picks(const Prompt& p) {
  json picks = json::array();
  for (const NumberedLine& line : p.numbered())
    picks.push_back({{"line", line.number}, {"kind", "fact"}});
  return {{"picks", std::move(picks)}};
}

// One line of a shown section (text::section_prompt_text) back as its
// block: "Paragraph: t", "Sub-heading: t" (level 3), "List: a | b",
// "Figure <id>: caption" (the caption also as alt text); any other line
// is a paragraph as it stands. A quote line is the reply's quote instead.
void read_shown_line(std::string_view line, json& blocks, json& quote) {
  auto after = [&](std::string_view label) -> std::optional<std::string> {
    if (!line.starts_with(label)) return std::nullopt;
    return std::string(line.substr(label.size()));
  };
  int64_t at = 0;
  std::string text;
  if (auto t = after("Paragraph: ")) {
    blocks.push_back(paragraph(std::move(*t)));
  } else if (auto h = after("Sub-heading: ")) {
    blocks.push_back({{"kind", "heading"}, {"level", 3}, {"text", std::move(*h)}});
  } else if (auto items = after("List: ")) {
    json list = json::array();
    for (std::size_t from = 0; from <= items->size();) {
      const auto bar = std::min(items->find(" | ", from), items->size());
      list.push_back(items->substr(from, bar - from));
      from = bar + 3;
    }
    blocks.push_back({{"kind", "list"}, {"items", std::move(list)}});
  } else if (RE2::FullMatch(line, R"(Quote \(at (-?\d+) ms\): (.*))", &at, &text)) {
    if (quote.is_null()) quote = {{"text", std::move(text)}, {"timestampMs", at}};
  } else if (std::string id, caption;
             RE2::FullMatch(line, R"(Figure (\S+): (.*))", &id, &caption)) {
    blocks.push_back(
        {{"kind", "figure"}, {"frameId", std::move(id)}, {"caption", caption}, {"alt", caption}});
  } else {
    blocks.push_back(paragraph(std::string(line)));
  }
}

// The frames a new section is offered: "- <id> (at <ms> ms): <caption>".
std::vector<std::pair<int64_t, json>> offered_figures(const Prompt& p) {
  std::vector<std::pair<int64_t, json>> out;
  for (const std::string& line : p.block_below("Frames of this section:")) {
    std::string id;
    int64_t at = 0;
    std::string caption;
    if (RE2::FullMatch(line, R"(- (\S+) \(at (-?\d+) ms\): (.*))", &id, &at, &caption)) {
      out.emplace_back(at, json{{"kind", "figure"},
                                {"frameId", std::move(id)},
                                {"caption", caption},
                                {"alt", caption}});
    }
  }
  return out;
}

// A new section: the asked heading, a paragraph per three transcript lines,
// and each offered frame as a figure after the paragraph its time falls in.
json written_section(const Prompt& p) {
  const std::vector<TimedLine> lines = p.timed("Transcript of this part");
  std::vector<std::pair<int64_t, json>> figures = offered_figures(p);
  json blocks = json::array();
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    std::string text;
    for (std::size_t j = i; j < std::min(i + 3, lines.size()); ++j)
      text += (text.empty() ? "" : " ") + lines[j].text;
    blocks.push_back(paragraph(std::move(text)));
    const bool last = i + 3 >= lines.size();
    while (!figures.empty() && (last || figures.front().first < lines[i + 3].at)) {
      blocks.push_back(std::move(figures.front().second));
      figures.erase(figures.begin());
    }
  }
  for (auto& figure : figures) blocks.push_back(std::move(figure.second));
  return {{"heading", p.labelled("Section heading: ").value_or("Section")},
          {"blocks", std::move(blocks)},
          {"quote", nullptr}};
}

// A shown section ("Heading: " line) comes back block for block as the
// prompt prints it; a new one is written from its transcript lines.
json echo_section(const Prompt& p) {
  auto shown = p.labelled("Heading: ");
  if (!shown) return written_section(p);
  json blocks = json::array();
  json quote = nullptr;
  for (const std::string& line : p.block_below("Heading: ")) read_shown_line(line, blocks, quote);
  return {{"heading", *shown}, {"blocks", std::move(blocks)}, {"quote", std::move(quote)}};
}

// The fragment exactly as sent: what stands between its label line and the
// blank line before the rules.
json echo_transcript_fix(const Prompt& p) {
  std::string_view text = p.text();
  std::string_view fragment;
  if (const auto label = text.find("Transcript fragment:"); label != std::string_view::npos) {
    const auto line_end = text.find('\n', label);
    const auto start = line_end == std::string_view::npos ? text.size() : line_end + 1;
    auto end = text.rfind("Rules:");
    if (end == std::string_view::npos || end < start) end = text.size();
    fragment = text.substr(start, end - start);
    for (std::string_view gap : {"\r\n\r\n", "\n\n"}) {
      if (fragment.ends_with(gap)) {
        fragment.remove_suffix(gap.size());
        break;
      }
    }
  }
  return {{"text", std::string(fragment)}};
}

// Title, summary and the rest from the "## " sections the prompt prints:
// of their text lines, in order, the summary is the first, the intro the
// second and the conclusion the last, so no two of them say the same (the
// title stands in for a line the sections do not have).
json echo_framing(const Prompt& p) {
  const std::vector<Heading> sections = p.level_two();
  const std::string keyword = p.labelled("Focus keyword: ").value_or("");
  const std::string title = util::take_chars(
      first_set({p.labelled("Outline title: "), p.labelled("Title: "),
                 sections.empty() ? std::nullopt : std::optional(sections.front().heading)})
          .value_or("Scripted article"),
      60);
  std::vector<std::string> lines;
  for (const Heading& h : sections) lines.insert(lines.end(), h.lines.begin(), h.lines.end());
  auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : title; };
  const std::string summary = line(0);
  return {{"title", title},
          {"summary", summary},
          {"intro", line(1)},
          {"conclusion", lines.size() > 2 ? lines.back() : title},
          {"metaTitle", title},
          {"metaDescription", util::take_chars(summary, 160)},
          {"slug", slug_of(keyword.empty() ? title : keyword)},
          {"keywords", keyword.empty() ? json::array() : json::array({keyword})},
          {"faq", json::array()}};
}

// The "[id] time (kind) statement" fact lines in sections of five, fewer
// per section when that would make more sections than the prompt allows,
// and two to five facts in two sections, as the stage asks for at least
// two. Each section is named by the first words of its first fact, made
// distinct; the summary, intro and conclusion are the first, second and
// last facts.
json echo_fast_article(const Prompt& p) {
  std::string video;
  std::string keyword;
  int64_t most = 0;
  RE2::PartialMatch(p.text(), R"re(the video "(.*)"\. The facts)re", &video);
  RE2::PartialMatch(p.text(), R"re("focusKeyword": "(.*)", used exactly)re", &keyword);
  RE2::PartialMatch(p.text(), R"re("sections": \d+ to (\d+) sections)re", &most);
  std::vector<std::pair<int64_t, std::string>> facts;
  for (TimedLine& line : p.timed("Facts (")) {
    const auto kind_end = line.text.find(") ");
    facts.emplace_back(line.at, kind_end == std::string::npos ? std::move(line.text)
                                                              : line.text.substr(kind_end + 2));
  }
  std::size_t per = facts.size() > 5 ? 5 : std::max<std::size_t>(1, (facts.size() + 1) / 2);
  if (most > 0)
    per = std::max(
        per, (facts.size() + static_cast<std::size_t>(most) - 1) / static_cast<std::size_t>(most));
  json sections = json::array();
  std::vector<std::string> used;
  for (std::size_t i = 0; i < facts.size(); i += per) {
    json ids = json::array();
    json blocks = json::array();
    for (std::size_t j = i; j < std::min(i + per, facts.size()); ++j) {
      ids.push_back(facts[j].first);
      blocks.push_back(paragraph(facts[j].second));
    }
    sections.push_back({{"heading", distinct_heading(first_words(facts[i].second, 6), used)},
                        {"factIds", std::move(ids)},
                        {"blocks", std::move(blocks)}});
  }
  const std::string title = util::take_chars(video.empty() ? "Scripted article" : video, 60);
  const std::string focus = keyword.empty() ? title : keyword;
  auto fact = [&](std::size_t i) { return i < facts.size() ? facts[i].second : title; };
  const std::string summary = fact(0);
  return {{"focusKeyword", focus},
          {"title", title},
          {"summary", summary},
          {"intro", fact(1)},
          {"conclusion", facts.size() > 2 ? facts.back().second : title},
          {"metaTitle", title},
          {"metaDescription", util::take_chars(summary, 160)},
          {"slug", slug_of(focus)},
          {"keywords", json::array({focus})},
          {"sections", std::move(sections)},
          {"faq", json::array()},
          {"lists", twelve_empty_lists()}};
}

// A question per "## " heading, answered by the line below it.
json echo_faq(const Prompt& p) {
  json faq = json::array();
  for (const Heading& h : p.level_two()) {
    std::string question = h.heading.ends_with('?') ? h.heading : h.heading + "?";
    faq.push_back({{"question", std::move(question)}, {"answer", h.first_line}});
  }
  return {{"faq", std::move(faq)}};
}

json echo_frame(const Prompt&) {
  return {{"caption", "Scripted frame of the video."},
          {"frame_type", "screen_recording"},
          {"visible_text", ""},
          {"usefulness", 0.5}};
}

// The first offered frame, "- <id> (at <ms> ms, …): <caption>".
json echo_frame_pick(const Prompt& p) {
  json ids = json::array();
  for (const std::string& line : p.block_below("Candidate frames:")) {
    const auto at = line.find(" (at ");
    if (line.starts_with("- ") && at != std::string::npos) {
      ids.push_back(line.substr(2, at - 2));
      break;
    }
  }
  return {{"frameIds", std::move(ids)}};
}

json echo_keyword(const Prompt& p) { return {{"keyword", p.labelled("Phrase: ").value_or("")}}; }

// The checks and readings: nothing found, nothing to change.
json echo_grounding(const Prompt&) {
  return {{"unsupported", json::array()}, {"repeated", json::array()}};
}
json echo_proofread(const Prompt&) { return {{"corrections", json::array()}}; }
json echo_extras(const Prompt&) { return twelve_empty_lists(); }
json echo_quote_check(const Prompt&) { return {{"complete", true}}; }
json echo_regions(const Prompt&) { return {{"regions", json::array()}}; }
json echo_prices(const Prompt&) { return {{"prices", json::array()}}; }

struct Rule {
  std::string_view name;
  json (*reply)(const Prompt&);
};

constexpr Rule kRules[] = {
    {"topics", echo_topics},
    {"outline", echo_outline},
    {"frame_pick", echo_frame_pick},
    {"facts", echo_facts},
    {"picks", echo_picks},
    {"verdicts", echo_verdicts},
    {"transcript_fix", echo_transcript_fix},
    {"section", echo_section},
    {"framing", echo_framing},
    {"faq", echo_faq},
    {"extras", echo_extras},
    {"grounding", echo_grounding},
    {"quote_check", echo_quote_check},
    {"proofread", echo_proofread},
    {"fast_article", echo_fast_article},
    {"frame", echo_frame},
    {"regions", echo_regions},
    {"prices", echo_prices},
    {"keyword", echo_keyword},
};

}  // namespace

std::vector<std::string_view> echo_names() {
  std::vector<std::string_view> names;
  for (const Rule& rule : kRules) names.push_back(rule.name);
  return names;
}

std::string echo_reply(std::string_view name, std::string_view prompt, const json* schema) {
  const auto rule = std::ranges::find(kRules, name, &Rule::name);
  json value;
  if (rule != std::end(kRules)) {
    value = rule->reply(Prompt(prompt));
  } else if (!name.empty() && schema != nullptr && schema->is_object()) {
    value = standin::value_for_schema(*schema);
  } else {
    return std::string(kPlainEchoReply);
  }
  // A prompt with broken UTF-8 still gets a reply the client can read.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quillory::peers
