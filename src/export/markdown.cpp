#include "export/markdown.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

constexpr std::string_view kSpaceOrTab = " \t";

namespace unicode = util::unicode;

bool has_mark(const json& node, std::string_view type) {
  auto marks = node.find("marks");
  if (!node.is_object() || marks == node.end() || !marks->is_array()) return false;
  return std::ranges::any_of(*marks,
                             [&](const json& m) { return string_member(m, "type") == type; });
}

const json& marks_of(const json& node) {
  static const json kNone;
  if (!node.is_object()) return kNone;
  auto marks = node.find("marks");
  return marks == node.end() ? kNone : *marks;
}

// The link a run's marks hold, if any leads to the web.
std::optional<std::string_view> run_link(const json& node) {
  const json& marks = marks_of(node);
  if (!marks.is_array()) return std::nullopt;
  for (const json& mark : marks) {
    if (string_member(mark, "type") != "link") continue;
    if (auto href = web_link_href(mark)) return href;
  }
  return std::nullopt;
}

// "**", "*" or "***" for the run's bold and italic marks, or the same of
// "_"; "" for neither.
std::string emphasis_delimiter(const json& node, char mark) {
  const bool bold = has_mark(node, "bold");
  const bool italic = has_mark(node, "italic");
  return std::string(bold && italic ? 3 : bold ? 2 : italic ? 1 : 0, mark);
}

// The character that starts at `offset` and the one that ends at `end`.
unicode::Scalar char_at(std::string_view text, std::size_t offset) {
  return unicode::decode_at(text, offset);
}
unicode::Scalar char_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  unicode::Scalar c = unicode::decode_at(text, start);
  return start + c.size == end ? c : unicode::decode_at(text, end - 1);
}

std::string_view first_char(std::string_view text) {
  return text.empty() ? text : text.substr(0, char_at(text, 0).size);
}
std::string_view last_char(std::string_view text) {
  return text.empty() ? text : text.substr(char_before(text, text.size()).offset);
}

bool ascii_punctuation(char32_t c) {
  return c < 0x80 &&
         std::string_view("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

// An edge that keeps a delimiter from working unless white space or
// punctuation is on its other side: punctuation in any reader's sense
// (readers differ on symbols outside ASCII).
bool delimiter_needs_room(char32_t c) {
  return ascii_punctuation(c) || unicode::is_punctuation(c) || unicode::is_symbol(c);
}

// What gives that room in every reader: CommonMark's white space (space
// separators, tab, line feed, form feed, carriage return), punctuation, or
// the edge of the line.
bool gives_room(std::string_view neighbour) {
  if (neighbour.empty()) return true;
  const char32_t c = char_at(neighbour, 0).value;
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || unicode::is_space_separator(c) ||
         ascii_punctuation(c) || unicode::is_punctuation(c);
}

bool punctuation_or_space(char32_t c) {
  return delimiter_needs_room(c) || unicode::is_white_space(c);
}

// The first run's text after `from` that is not empty; "" when none is left.
std::string_view next_run_text(const json& nodes, std::size_t from) {
  for (std::size_t i = from; i < nodes.size(); ++i) {
    std::string_view text = string_member(nodes[i], "text");
    if (!text.empty()) return text;
  }
  return {};
}

bool starts_with_space(std::string_view text) {
  return !text.empty() && unicode::is_white_space(char_at(text, 0).value);
}
bool ends_with_space(std::string_view text) {
  return !text.empty() && unicode::is_white_space(char_before(text, text.size()).value);
}

// Where a run stands: what is written of its paragraph, the character
// after it, and whether an emphasised run follows with nothing between.
struct RunPlace {
  std::string_view written;
  std::string_view after;
  bool emphasis_follows = false;
};

// The character of a run's delimiters. Two runs of "*" side by side would
// read as one delimiter run ("**Tip***(optional)*"), so where emphasised
// runs meet one of them takes "_": the run right after a "*" delimiter, or
// the run before an emphasised one when a "_" can open where it stands
// (after white space or punctuation, or at the edge of the line). A "_"
// cannot close between two word characters, so there "*" stays.
char emphasis_mark(std::string_view text, const RunPlace& place) {
  const bool joins = !starts_with_space(text);
  if (joins && place.written.ends_with('*') && !place.written.ends_with("\\*")) {
    const bool inside_word = !ends_with_space(text) && !text.empty() && !place.after.empty() &&
                             unicode::is_alphanumeric(char_before(text, text.size()).value) &&
                             unicode::is_alphanumeric(char_at(place.after, 0).value);
    return inside_word ? '*' : '_';
  }
  const bool opens = !joins || gives_room(last_char(place.written));
  const bool after_underscore = joins && place.written.ends_with('_');
  return place.emphasis_follows && opens && !after_underscore ? '_' : '*';
}

// One run: its code span or escaped text, its emphasis, its link.
std::string run_markdown(const json& node, const std::string& text, RunPlace place) {
  const std::optional<std::string_view> href = run_link(node);
  // Inside a link the brackets are the emphasis's neighbours.
  if (href) place = {"[", "[", false};
  // A delimiter of the emphasis that follows is the character after this run.
  if (place.emphasis_follows) place.after = "*";
  const std::string_view before = last_char(place.written);
  const std::string_view after = place.after;
  const std::string delimiter = emphasis_delimiter(node, emphasis_mark(text, place));
  std::string shown;
  if (has_mark(node, "code")) {
    shown = markdown_code_span(text);
    // A span's backticks cannot move out of its delimiters.
    if (!shown.empty() && !delimiter.empty() && gives_room(before) && gives_room(after))
      shown = std::string(delimiter) + shown + std::string(delimiter);
  } else {
    shown = emphasis_markdown(text, delimiter, before, after);
  }
  if (!href) return shown;
  return "[" + shown + "](" + encode_markdown_address(*href) + ")";
}

// Whether the next run with text is emphasised, outside a link, and meets
// `text` with no white space between.
bool emphasis_follows(const json& nodes, std::size_t from, std::string_view text) {
  for (std::size_t i = from; i < nodes.size(); ++i) {
    const std::string_view next = string_member(nodes[i], "text");
    if (next.empty()) continue;
    const bool emphasised = has_mark(nodes[i], "bold") || has_mark(nodes[i], "italic");
    return emphasised && !run_link(nodes[i]) && !ends_with_space(text) && !starts_with_space(next);
  }
  return false;
}

// Neighbouring runs with the same marks are one run: "**a****b**" would
// show its inner asterisks.
std::string inline_markdown(const json& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const json& node = nodes[i];
    std::string text(string_member(node, "text"));
    while (i + 1 < nodes.size() && marks_of(nodes[i + 1]) == marks_of(node)) {
      text += string_member(nodes[++i], "text");
    }
    const RunPlace place{out, first_char(next_run_text(nodes, i + 1)),
                         emphasis_follows(nodes, i + 1, text)};
    out += run_markdown(node, text, place);
  }
  return out;
}

// Which of a kind's two markers a list takes: the second right after a list
// of the same kind, which it would otherwise join.
enum class ListMarker { first, second };

std::string list_markdown(const json& items, BlockKind kind, ListMarker marker) {
  const bool second = marker == ListMarker::second;
  std::string out;
  std::size_t position = 0;
  for (const json& item : items) {
    if (position > 0) out += '\n';
    ++position;
    out += kind == BlockKind::bullet_list ? std::string(second ? "*" : "-")
                                          : fmt::format("{}{}", position, second ? ')' : '.');
    out += ' ';
    std::string text;
    for (const json& child : node_content(item)) {
      if (!text.empty()) text += ' ';
      text += inline_markdown(node_content(child));
    }
    out += guard_markdown_block(std::move(text));
  }
  return out;
}

// Each child its own paragraph of the quote, as in the HTML.
std::string quote_markdown(const json& children) {
  std::string out;
  for (const json& child : children) {
    if (!out.empty()) out += "\n>\n";
    out += "> " + guard_markdown_block(inline_markdown(node_content(child)));
  }
  return out;
}

// A closing run of "#" would be read as the end of the heading's marker.
std::string heading_text(std::string text) {
  const std::size_t last = text.find_last_not_of(kSpaceOrTab);
  if (last != std::string::npos && text[last] == '#') {
    std::size_t run = text.find_last_not_of('#', last);
    run = run == std::string::npos ? 0 : run + 1;
    if (run == 0 || text[run - 1] == ' ' || text[run - 1] == '\t') text.insert(run, "\\");
  }
  return guard_markdown_block(std::move(text));
}

std::optional<std::string> picture_markdown(const json& node, const ImageAddress& address) {
  // The address is asked for before any other attribute is read.
  std::optional<std::string> src = address(string_attr(node, "src"));
  if (!src) return std::nullopt;
  // The alt text stays even when the caption repeats it: screen readers
  // and feed readers read only the alt text.
  std::string alt(string_attr(node, "alt"));
  std::erase_if(alt, [](char c) { return c == '[' || c == ']'; });
  std::string out = "![" + escape_markdown_text(alt) + "](" + encode_markdown_address(*src) + ")";
  const std::string_view caption = string_attr(node, "caption");
  if (escape_markdown_text(caption).find_first_not_of(kSpaceOrTab) != std::string::npos)
    out += "\n" + emphasis_markdown(caption, "*", "", "");
  return out;
}

std::optional<std::string> block_markdown(const json& node, LevelOne level_one,
                                          const ImageAddress& address, ListMarker marker) {
  auto kind = block_kind(node);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case BlockKind::heading: {
      auto level = rendered_heading_level(node, level_one);
      if (!level) return std::nullopt;
      return std::string(static_cast<std::size_t>(*level), '#') + " " +
             heading_text(inline_markdown(node_content(node)));
    }
    case BlockKind::paragraph: return guard_markdown_block(inline_markdown(node_content(node)));
    case BlockKind::bullet_list:
    case BlockKind::ordered_list: return list_markdown(node_content(node), *kind, marker);
    case BlockKind::blockquote: return quote_markdown(node_content(node));
    case BlockKind::video_frame: return picture_markdown(node, address);
  }
  return std::nullopt;
}

}  // namespace

std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n':
      case '\r': out += ' '; break;  // a line break could start a block; HTML shows a space
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '~':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  // A link after the text would turn "!" and its "[" into a picture.
  if (text.ends_with('!')) out.insert(out.size() - 1, "\\");
  return out;
}

std::string guard_markdown_block(std::string text) {
  text.erase(0, std::min(text.find_first_not_of(kSpaceOrTab), text.size()));
  if (text.empty()) return text;
  // Whether the marker of `length` bytes ends where a block marker must.
  auto ends_marker = [&text](std::size_t length) {
    // Some readers take a form feed or a vertical tab for a space there.
    return length == text.size() ||
           std::string_view(" \t\f\v").find(text[length]) != std::string_view::npos;
  };
  const char first = text.front();
  const std::size_t hashes = std::min(text.find_first_not_of('#'), text.size());
  const bool rule = first == '-' && text.find_first_not_of("- \t") == std::string::npos;
  if (first == '>' || (first == '#' && hashes <= 6 && ends_marker(hashes)) ||
      ((first == '-' || first == '+') && ends_marker(1)) || rule) {
    text.insert(0, "\\");
    return text;
  }
  const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  if (digits >= 1 && digits <= 9 && digits < text.size() &&
      (text[digits] == '.' || text[digits] == ')') && ends_marker(digits + 1)) {
    text.insert(digits, "\\");
  }
  return text;
}

std::string emphasis_markdown(std::string_view text, std::string_view delimiter,
                              std::string_view before, std::string_view after) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && unicode::is_white_space(char_at(text, start).value))
    start += char_at(text, start).size;
  while (end > start && unicode::is_white_space(char_before(text, end).value))
    end = char_before(text, end).offset;
  if (delimiter.empty() || start == end) return escape_markdown_text(text);
  // Space kept outside is the delimiter's neighbour; a move stops at a
  // letter, which lets the delimiter work beside anything.
  if (delimiter_needs_room(char_at(text, start).value) &&
      !gives_room(start > 0 ? last_char(text.substr(0, start)) : before)) {
    while (start < end && punctuation_or_space(char_at(text, start).value))
      start += char_at(text, start).size;
  }
  if (end > start && delimiter_needs_room(char_before(text, end).value) &&
      !gives_room(end < text.size() ? first_char(text.substr(end)) : after)) {
    while (end > start && punctuation_or_space(char_before(text, end).value))
      end = char_before(text, end).offset;
  }
  if (start == end) return escape_markdown_text(text);
  return escape_markdown_text(text.substr(0, start)) + std::string(delimiter) +
         escape_markdown_text(text.substr(start, end - start)) + std::string(delimiter) +
         escape_markdown_text(text.substr(end));
}

std::string markdown_code_span(std::string_view text) {
  std::string flat(text);
  std::ranges::replace(flat, '\n', ' ');
  std::ranges::replace(flat, '\r', ' ');
  if (flat.empty()) return flat;
  std::size_t longest = 0;
  for (std::size_t run = 0; char c : flat) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = flat.front() == '`' || flat.back() == '`' ||
                   (flat.front() == ' ' && flat.back() == ' ' &&
                    flat.find_first_not_of(' ') != std::string::npos);
  const std::string space = pad ? " " : "";
  return fence + space + flat + space + fence;
}

std::string encode_markdown_address(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == '"') {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string render_markdown(const json& document, LevelOne level_one, const ImageAddress& address) {
  // The list shown last, if only empty blocks came after it, and its marker.
  std::optional<BlockKind> last_list;
  ListMarker last_marker = ListMarker::first;
  return join_rendered_blocks(document, "\n\n", [&](const json& node) {
    const std::optional<BlockKind> kind = block_kind(node);
    const bool list = kind == BlockKind::bullet_list || kind == BlockKind::ordered_list;
    const ListMarker marker = list && last_list == kind && last_marker == ListMarker::first
                                  ? ListMarker::second
                                  : ListMarker::first;
    std::optional<std::string> shown = block_markdown(node, level_one, address, marker);
    if (shown && !shown->empty()) {
      last_list = list ? kind : std::nullopt;
      last_marker = marker;
    }
    return shown;
  });
}

}  // namespace quillory::exports
