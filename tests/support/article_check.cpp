/*
 * Looks for faults in a finished article and returns each as a sentence, so an empty list means
 * none was found. A job folder's article and frames are loaded first, and a file that cannot be
 * read ends the check with that one message. Otherwise a Checker goes over the article's texts,
 * headings and blocks, collecting faults without stopping at the first, and its list is taken once
 * at the end. Faults from the reader check follow only when reader terms are given.
 */
#include "support/article_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "media/frames_file.hpp"
#include "support/reader_check.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::testing {
namespace {

namespace unicode = util::unicode;
using writing::Block;

// How far before or after its section a figure's frame may be taken: the
// widest reach of the writers' own figure rules.
constexpr int64_t kFigureReachMs = 10'000;

// Compared with the start of a trimmed line, case included. The last one stops before the time, so
// it fits a quote at any time.
constexpr std::string_view kLabels[] = {
    "Heading:", "Paragraph:", "Sub-heading:", "List:", "Quote (at"};
// The kinds the fast article's fact lines print after their time.
constexpr std::string_view kKindTags[] = {"(fact)",     "(step)",  "(positive)",
                                          "(negative)", "(price)", "(limitation)"};

// A plain range test: unlike std::isdigit it is defined for negative char values, which the bytes
// of UTF-8 text can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "Figure <id>:" with an id of one word.
bool starts_with_figure_label(std::string_view line) {
  // "Figure f12: x" passes. "Figure 3 shows: x" does not, having a space before its colon, nor
  // does "Figure : x", where the id is empty.
  if (!line.starts_with("Figure ")) return false;
  const std::string_view rest = line.substr(7);
  const auto colon = rest.find(':');
  return colon != std::string_view::npos && colon > 0 &&
         rest.substr(0, colon).find(' ') == std::string_view::npos;
}

std::optional<std::string> label_at_line_start(std::string_view text) {
  // `at` may equal the size, which gives one last empty line; the step to end + 1 then passes the
  // size and ends the loop.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = unicode::trim(text.substr(at, end - at));
    for (std::string_view label : kLabels) {
      if (line.starts_with(label)) return std::string(label);
    }
    if (starts_with_figure_label(line)) return std::string(line.substr(0, line.find(':') + 1));
    at = end + 1;
  }
  return std::nullopt;
}

// "[123]", "(at 123 ms" or a fact line's kind tag.
std::optional<std::string> prompt_mark(std::string_view text) {
  for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
    std::size_t end = at + 1;
    while (end < text.size() && is_digit(text[end])) ++end;
    // At least one digit is required, so "[]" and "[a]" pass while "[12]" is returned whole.
    if (end > at + 1 && end < text.size() && text[end] == ']')
      return std::string(text.substr(at, end + 1 - at));
  }
  for (std::size_t at = text.find("(at "); at != std::string_view::npos;
       at = text.find("(at ", at + 1)) {
    std::size_t end = at + 4;
    while (end < text.size() && is_digit(text[end])) ++end;
    // The closing bracket is not asked for, so a mark with more after the time is found too. In
    // "(at 123 ms)" the digits end at 7 and the ten characters "(at 123 ms" are returned.
    if (end > at + 4 && text.substr(end).starts_with(" ms"))
      return std::string(text.substr(at, end + 3 - at));
  }
  for (std::string_view tag : kKindTags) {
    if (text.find(tag) != std::string_view::npos) return std::string(tag);
  }
  return std::nullopt;
}

bool is_space_or_punctuation(char c) {
  return std::string_view(" \t\n.,;:!?()[]\"'").find(c) != std::string_view::npos;
}

// A "*" or "_" that opens emphasis at `at`, closed later on the line: the
// mark touches the words it wraps, and an underscore stands outside words
// ("snake_case" is a word).
bool opens_emphasis(std::string_view line, std::size_t at) {
  const char mark = line[at];
  // An asterisk may open emphasis inside a word, an underscore only at the line's start or after a
  // space or punctuation.
  const bool outside = mark == '*' || at == 0 || is_space_or_punctuation(line[at - 1]);
  if (!outside || at + 1 >= line.size() || line[at + 1] == ' ') return false;
  // Starting two past the opening mark leaves at least one character between the marks. In "_so_
  // on" the mark at 3 closes: "o" stands before it and a space after. In "_so_on" it does not, as
  // "o" follows.
  for (std::size_t end = line.find(mark, at + 2); end != std::string_view::npos;
       end = line.find(mark, end + 1)) {
    if (line[end - 1] == ' ') continue;
    if (mark == '*' || end + 1 == line.size() || is_space_or_punctuation(line[end + 1]))
      return true;
  }
  return false;
}

// "**", "__", emphasis in single marks, or a line that opens with "#" to
// "######" and a space.
std::optional<std::string> markdown_mark(std::string_view text) {
  // Double marks count anywhere in the text, even unclosed. Once they are ruled out, no two equal
  // marks stand side by side in the scan below.
  for (std::string_view mark : {"**", "__"}) {
    if (text.find(mark) != std::string_view::npos) return std::string(mark);
  }
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = unicode::trim(text.substr(at, end - at));
    const std::size_t hashes = line.find_first_not_of('#');
    // "## Title" gives 2 and a space at that place, so "##" is returned; "#1 pick" has no space
    // there. For an empty line or one of hashes alone the result is npos, which the upper bound
    // rejects before line[hashes] is read.
    if (hashes >= 1 && hashes <= 6 && hashes != std::string_view::npos && line[hashes] == ' ')
      return std::string(line.substr(0, hashes));
    for (std::size_t i = 0; i < line.size(); ++i) {
      if ((line[i] == '*' || line[i] == '_') && opens_emphasis(line, i))
        return std::string(1, line[i]);
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Collects faults over one article. It only views the frames, so the caller's records must outlive
// it.
class Checker {
 public:
  explicit Checker(std::span<const media::FrameRecord> frames) : frames_(frames) {}

  // A text the reader sees: no prompt label, no prompt mark, no Markdown
  // mark, and not blank unless `may_be_blank`.
  void text(const std::string& where, std::string_view value, bool may_be_blank = false) {
    if (!may_be_blank && unicode::trim(value).empty()) fault("{} is empty", where);
    // The three searches are independent, so one text can add up to three faults, but each names
    // only the first match it finds.
    if (auto label = label_at_line_start(value))
      fault("{} begins with the prompt label \"{}\": {}", where, *label, value);
    if (auto mark = prompt_mark(value))
      fault("{} holds the prompt mark \"{}\": {}", where, *mark, value);
    if (auto mark = markdown_mark(value))
      fault("{} holds the Markdown mark \"{}\": {}", where, *mark, value);
  }

  void block(const std::string& where, const Block& block, const writing::ArticleSection& s) {
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) return text(where, p->text);
    if (const auto* h = std::get_if<writing::Heading>(&block)) return text(where, h->text);
    if (const auto* q = std::get_if<writing::Quote>(&block)) return text(where, q->text);
    if (const auto* l = std::get_if<writing::List>(&block)) {
      if (l->items.empty()) fault("{} is a list without items", where);
      for (std::size_t i = 0; i < l->items.size(); ++i)
        text(fmt::format("{} item {}", where, i + 1), l->items[i]);
      return;
    }
    // The last kind left. std::get throws for any other, so a kind added to Block needs its own
    // branch above.
    figure(where, std::get<writing::Figure>(block), s);
  }

  void figure(const std::string& where, const writing::Figure& f,
              const writing::ArticleSection& s) {
    text(where + " caption", f.caption);
    auto frame = std::ranges::find(frames_, f.frame_id, &media::FrameRecord::id);
    // The missing frame is handled first because the time test reads through the iterator. Both
    // limits are inclusive: a section from 30000 to 60000 ms accepts frames from 20000 to 70000
    // ms.
    if (frame == frames_.end()) {
      fault("{} shows the frame \"{}\", which frames.json does not hold", where, f.frame_id);
    } else if (frame->timestamp_ms < s.start_ms - kFigureReachMs ||
               frame->timestamp_ms > s.end_ms + kFigureReachMs) {
      fault("{} shows the frame \"{}\" at {} ms, outside its section ({} to {} ms)", where,
            f.frame_id, frame->timestamp_ms, s.start_ms, s.end_ms);
    }
  }

  void headings(const std::vector<writing::ArticleSection>& sections) {
    std::map<std::string, std::string> seen;  // heading key -> section id
    for (const auto& s : sections) {
      // Headings that differ only in case, white space runs or closing punctuation share a key:
      // "Setup:" and "setup" both become "setup".
      std::string key = unicode::to_lower(util::collapse_white_space(s.heading));
      while (!key.empty() && std::string_view(".:!?").find(key.back()) != std::string_view::npos)
        key.pop_back();
      // emplace keeps the first section under a key, so a third section with the same heading is
      // reported against the first, not the second.
      auto [at, fresh] = seen.emplace(key, s.id);
      if (!fresh)
        fault("sections {} and {} have the same heading: {}", at->second, s.id, s.heading);
    }
  }

  // Public because article_faults also reports through it. The format string is checked against
  // its arguments at compile time, so it must be a constant.
  template <typename... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) {
    faults_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  // Moves the list out, so call it last.
  std::vector<std::string> take() { return std::move(faults_); }

 private:
  std::span<const media::FrameRecord> frames_;
  std::vector<std::string> faults_;
};

}  // namespace

std::vector<std::string> article_faults(const writing::Article& article,
                                        std::span<const media::FrameRecord> frames,
                                        const std::optional<ReaderTerms>& reader) {
  Checker check(frames);
  check.text("title", article.title);
  check.text("summary", article.summary);
  check.text("intro", article.intro);
  check.text("conclusion", article.conclusion);
  // Two blank texts are left out here, as each was already reported as empty above.
  if (!unicode::trim(article.intro).empty() &&
      unicode::trim(article.intro) == unicode::trim(article.conclusion))
    check.fault("intro and conclusion are the same text: {}", article.intro);
  for (std::size_t i = 0; i < article.faq.size(); ++i) {
    check.text(fmt::format("faq {} question", i + 1), article.faq[i].question);
    check.text(fmt::format("faq {} answer", i + 1), article.faq[i].answer);
  }
  check.headings(article.sections);
  for (const auto& s : article.sections) {
    check.text(fmt::format("section {} heading", s.id), s.heading);
    for (std::size_t i = 0; i < s.blocks.size(); ++i)
      check.block(fmt::format("section {} block {}", s.id, i + 1), s.blocks[i], s);
  }
  std::vector<std::string> faults = check.take();
  if (reader) {
    // Copied because the caller's terms are const; the text visible in the frames joins the shown
    // terms, so the reader check gets it along with them.
    ReaderTerms terms = *reader;
    for (const media::FrameRecord& f : frames) {
      if (f.visible_text) terms.shown.push_back(*f.visible_text);
    }
    std::ranges::move(reader_faults(article, terms), std::back_inserter(faults));
  }
  return faults;
}

std::vector<std::string> job_article_faults(const std::filesystem::path& job_dir,
                                            const std::optional<ReaderTerms>& reader) {
  auto article = writing::parse_article(read_file(job_dir / writing::kArticleFile));
  if (!article) return {"article.json cannot be read: " + article.error().text()};
  auto frames = media::load_frames(job_dir);
  if (!frames) return {"frames.json cannot be read: " + frames.error().text()};
  return article_faults(*article, *frames, reader);
}

}  // namespace quillory::testing
