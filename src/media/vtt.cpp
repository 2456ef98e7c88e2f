#include "media/vtt.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <utility>

#include "util/convert.hpp"
#include "util/parse_number.hpp"
#include "util/unicode.hpp"

namespace quillory::media {
namespace uni = util::unicode;
namespace {

// How many recently shown lines automatic captions are compared with.
constexpr size_t kRecentLines = 4;

// Lines end at "\n" (a "\r" before it goes too); a final "\n" does not
// start another line, a lone "\r" stays in its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_mul(int64_t a, int64_t factor) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, factor, &product)) return product;
  return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

std::string strip_markup(std::string_view line) {
  std::string out;
  bool in_tag = false;
  for (char c : line) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The start and end of a timing line; none when it is not one.
std::optional<std::pair<int64_t, int64_t>> timing_of(std::string_view line) {
  size_t arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  auto start = parse_vtt_timestamp(line.substr(0, arrow));
  // Cue settings (position, alignment) follow the end time; only the first
  // word after the arrow is the time.
  auto words = uni::split_white_space(line.substr(arrow + 3));
  auto end = parse_vtt_timestamp(words.empty() ? std::string_view() : words.front());
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

}  // namespace

std::optional<int64_t> parse_vtt_timestamp(std::string_view text) {
  std::string time(uni::trim(text));
  for (char& c : time) {
    if (c == ',') c = '.';
  }
  std::vector<std::string_view> fields;
  std::string_view rest = time;
  for (size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
    fields.push_back(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  fields.push_back(rest);
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  int64_t hours = 0;
  if (fields.size() == 3) {
    auto h = util::parse_i64(fields[0]);
    if (!h) return std::nullopt;
    hours = *h;
  }
  auto minutes = util::parse_i64(fields[fields.size() - 2]);
  auto seconds = util::parse_real(fields.back());
  if (!minutes || !seconds) return std::nullopt;
  // Saturating sums: absurd fields give the end of the range, never overflow.
  int64_t whole =
      saturating_add(saturating_mul(hours, 3'600'000), saturating_mul(*minutes, 60'000));
  return saturating_add(whole, util::seconds_to_ms(*seconds));
}

std::string clean_caption_line(std::string_view line) {
  std::string text = strip_markup(line);
  // "&amp;" first, so a doubly escaped "&amp;lt;" ends as "<".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities = {{
      {"&amp;", "&"},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&nbsp;", " "},
      {"&quot;", "\""},
      {"&#39;", "'"},
  }};
  for (const auto& [from, to] : kEntities) replace_all(text, from, to);
  std::string out;
  for (std::string_view word : uni::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<CaptionCue> parse_webvtt_captions(std::string_view text) {
  std::vector<CaptionCue> cues;
  auto lines = split_lines(text);
  size_t i = 0;
  while (i < lines.size()) {
    auto timing = timing_of(lines[i++]);
    if (!timing) continue;
    CaptionCue cue{timing->first, timing->second, {}};
    // Every line up to the next blank one belongs to the cue, even one that
    // looks like a timing line.
    while (i < lines.size() && !uni::trim(lines[i]).empty()) {
      std::string cleaned = clean_caption_line(lines[i++]);
      if (!cleaned.empty()) cue.lines.push_back(std::move(cleaned));
    }
    if (!cue.lines.empty()) cues.push_back(std::move(cue));
  }
  return cues;
}

std::vector<Segment> parse_captions(std::string_view text) {
  std::vector<Segment> segments;
  for (CaptionCue& cue : parse_webvtt_captions(text)) {
    std::string joined = join_lines(cue.lines);
    if (!segments.empty() && segments.back().text == joined) {
      segments.back().end_ms = std::max(segments.back().end_ms, cue.end_ms);
      continue;
    }
    segments.push_back({cue.start_ms, cue.end_ms, std::move(joined), {}});
  }
  return segments;
}

std::vector<Segment> parse_auto_captions(std::string_view text) {
  std::vector<Segment> segments;
  std::deque<std::string> recent;  // at most kRecentLines, oldest first
  for (CaptionCue& cue : parse_webvtt_captions(text)) {
    std::vector<std::string> fresh;
    for (std::string& line : cue.lines) {
      if (std::find(recent.begin(), recent.end(), line) == recent.end())
        fresh.push_back(std::move(line));
    }
    if (fresh.empty()) {
      if (!segments.empty()) segments.back().end_ms = std::max(segments.back().end_ms, cue.end_ms);
      continue;
    }
    recent.insert(recent.end(), fresh.begin(), fresh.end());
    while (recent.size() > kRecentLines) recent.pop_front();
    segments.push_back({cue.start_ms, cue.end_ms, join_lines(fresh), {}});
  }
  return segments;
}

}  // namespace quillory::media
