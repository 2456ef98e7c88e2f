/*
 * Parses template source into a tree of nodes in three layers. split_tags first cuts the whole
 * source into text, output tags and block tags, and settles which line ends belong to the tags.
 * TreeBuilder then walks that list once; for each tag, split_words makes words of its body and a
 * WordReader hands them out to the functions that read values and conditions. Blocks are read by
 * recursion, each level returning when it meets a keyword that ends its block. Errors travel back
 * as text with the line on which a tag opens.
 */
#include "prompts/template_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quillory::prompts {

// The length filter is left out: `a.b|length` gives "a.b".
std::string value_expr_text(const ValueExpr& expr) {
  std::string text = expr.variable;
  for (const auto& attribute : expr.attributes) {
    text += '.';
    text += attribute;
  }
  return text;
}

namespace {

std::unexpected<std::string> syntax_error(int line, std::string_view what) {
  return std::unexpected(fmt::format("syntax error (line {}): {}", line, what));
}

// ---- Splitting the source into text, output tags and block tags ----

struct Tag {
  enum class Kind { text, output, block } kind;
  std::string body;  // the text, or what stands between the delimiters
  // The line on which the tag opens; text pieces carry 0, since no error refers to them.
  int line;
};

bool is_inline_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Where the block tag at `open` really starts its line: the start of the
// indentation when only spaces stand between the line start and the tag.
std::size_t left_strip(std::string_view src, std::size_t from, std::size_t open) {
  // `from` is the end of the previous tag, so the search never runs back into it. In "a\n  {% if x
  // %}" the tag is at 4 and the result is 2, which drops the indentation; in "a  {% if x %}" the
  // result is the tag's own position and the spaces stay.
  std::size_t start = open;
  while (start > from && is_inline_space(src[start - 1])) --start;
  if (start == 0 || src[start - 1] == '\n') return start;
  return open;
}

// Position of the closing delimiter; quoted texts may hold either brace.
std::size_t find_close(std::string_view src, std::size_t from, char closer) {
  // Quoted texts are jumped over whole, so `{% if a == "%}" %}` closes at the second "%}". There
  // is no escape character: a quote ends at the next one of the same kind, and a quote that is
  // never closed makes the tag count as unclosed.
  for (std::size_t i = from; i + 1 < src.size(); ++i) {
    char c = src[i];
    if (c == '"' || c == '\'') {
      std::size_t end = src.find(c, i + 1);
      if (end == std::string_view::npos) return std::string_view::npos;
      i = end;
    } else if (c == closer && src[i + 1] == '}') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::size_t find_open(std::string_view src, std::size_t from) {
  // A single brace is plain text, which lets prompts contain JSON: in "{a {{b}}" the brace at 0 is
  // passed over and the tag is found at 3.
  for (std::size_t i = src.find('{', from); i != std::string_view::npos; i = src.find('{', i + 1)) {
    if (i + 1 < src.size() && (src[i + 1] == '{' || src[i + 1] == '%')) return i;
  }
  return std::string_view::npos;
}

std::expected<std::vector<Tag>, std::string> split_tags(std::string_view src) {
  // Drops one final line end, so that a template does not print the one that closes its source;
  // further ones stay.
  if (src.ends_with("\r\n")) {
    src.remove_suffix(2);
  } else if (src.ends_with('\n')) {
    src.remove_suffix(1);
  }
  std::vector<Tag> tags;
  std::size_t pos = 0;
  std::size_t counted = 0;  // line ends are counted up to here
  int line = 1;
  // Counts on from the previous call, so offsets must not decrease. The main loop passes each
  // tag's start in order, and each line end is counted once.
  auto line_at = [&](std::size_t offset) {
    line += static_cast<int>(std::count(src.begin() + counted, src.begin() + offset, '\n'));
    counted = offset;
    return line;
  };
  auto add_text = [&](std::size_t from, std::size_t to) {
    if (to > from) tags.push_back({Tag::Kind::text, std::string(src.substr(from, to - from)), 0});
  };
  while (pos < src.size()) {
    std::size_t open = find_open(src, pos);
    if (open == std::string_view::npos) {
      add_text(pos, src.size());
      break;
    }
    bool block = src[open + 1] == '%';
    add_text(pos, block ? left_strip(src, pos, open) : open);
    int tag_line = line_at(open);
    std::size_t close = find_close(src, open + 2, block ? '%' : '}');
    if (close == std::string_view::npos) return syntax_error(tag_line, "unclosed tag");
    tags.push_back({block ? Tag::Kind::block : Tag::Kind::output,
                    std::string(src.substr(open + 2, close - open - 2)), tag_line});
    pos = close + 2;
    // The line end directly after a block tag goes with the tag, so a block tag alone on its line
    // leaves no empty line. "a\n{% if x %}\nb\n{% endif %}\nc" gives the texts "a\n", "b\n" and
    // "c". Line ends after output tags are kept.
    if (block) {
      if (src.substr(pos).starts_with("\r\n")) {
        pos += 2;
      } else if (src.substr(pos).starts_with('\n')) {
        pos += 1;
      }
    }
  }
  return tags;
}

// ---- Reading the inside of one tag ----

struct Word {
  enum class Kind { name, dot, pipe, equals, quoted, end } kind;
  std::string text;
};

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Words such as "if", "not" and "in" are ordinary names here; the readers recognise them by where
// they stand. A single "=" is an error, and so is a digit outside a name or a quoted text.
std::expected<std::vector<Word>, std::string> split_words(std::string_view body, int line) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (is_name_start(c)) {
      std::size_t start = i;
      while (i < body.size() && is_name_char(body[i])) ++i;
      words.push_back({Word::Kind::name, std::string(body.substr(start, i - start))});
    } else if (c == '.') {
      words.push_back({Word::Kind::dot, "."});
      ++i;
    } else if (c == '|') {
      words.push_back({Word::Kind::pipe, "|"});
      ++i;
    } else if (c == '=' && i + 1 < body.size() && body[i + 1] == '=') {
      words.push_back({Word::Kind::equals, "=="});
      i += 2;
    } else if (c == '"' || c == '\'') {
      std::size_t end = body.find(c, i + 1);  // find_close made sure it exists
      words.push_back({Word::Kind::quoted, std::string(body.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else {
      return syntax_error(line, fmt::format("unexpected character '{}'", c));
    }
  }
  // This last word lets WordReader look at the next word without a bounds check.
  words.push_back({Word::Kind::end, ""});
  return words;
}

class WordReader {
 public:
  WordReader(std::vector<Word> words, int line) : words_(std::move(words)), line_(line) {}

  const Word& peek() const { return words_[next_]; }
  // Does not step past the end word, so peek() stays valid after any number of calls. The
  // reference points into words_ and lasts as long as the reader.
  const Word& take() {
    const Word& word = words_[next_];
    if (word.kind != Word::Kind::end) ++next_;
    return word;
  }
  // Moves on only when the name matches, which makes it fit for optional words such as "not".
  bool take_name(std::string_view name) {
    if (peek().kind != Word::Kind::name || peek().text != name) return false;
    ++next_;
    return true;
  }
  int line() const { return line_; }

  std::expected<std::string, std::string> name(std::string_view what) {
    if (peek().kind != Word::Kind::name) return unexpected_word(what);
    return take().text;
  }
  std::expected<void, std::string> end() {
    if (peek().kind != Word::Kind::end) return unexpected_word("the end of the tag");
    return {};
  }
  std::unexpected<std::string> unexpected_word(std::string_view expected) const {
    const Word& word = peek();
    if (word.kind == Word::Kind::end) {
      return syntax_error(line_, fmt::format("expected {}, found the end of the tag", expected));
    }
    return syntax_error(line_, fmt::format("expected {}, found \"{}\"", expected, word.text));
  }

 private:
  std::vector<Word> words_;
  std::size_t next_ = 0;
  int line_;
};

// Reads a name, any number of ".name" parts and at most one "|length". Whatever follows is left in
// the reader, so each caller has to check for "==" or the end of the tag itself.
std::expected<ValueExpr, std::string> read_value(WordReader& in) {
  ValueExpr expr;
  expr.line = in.line();
  auto variable = in.name("a variable name");
  if (!variable) return std::unexpected(variable.error());
  expr.variable = std::move(*variable);
  while (in.peek().kind == Word::Kind::dot) {
    in.take();
    auto attribute = in.name("an attribute name");
    if (!attribute) return std::unexpected(attribute.error());
    expr.attributes.push_back(std::move(*attribute));
  }
  if (in.peek().kind == Word::Kind::pipe) {
    in.take();
    auto filter = in.name("a filter name");
    if (!filter) return std::unexpected(filter.error());
    if (*filter != "length")
      return syntax_error(in.line(), fmt::format("unknown filter \"{}\"", *filter));
    expr.length = true;
  }
  return expr;
}

std::expected<Condition, std::string> read_condition(WordReader& in) {
  Condition condition;
  // Covers the whole condition: `not a == "x"` holds when a differs from "x".
  condition.negated = in.take_name("not");
  auto value = read_value(in);
  if (!value) return std::unexpected(value.error());
  condition.value = std::move(*value);
  if (in.peek().kind == Word::Kind::equals) {
    in.take();
    if (in.peek().kind != Word::Kind::quoted) return in.unexpected_word("a quoted text");
    condition.equals = in.take().text;
  }
  if (auto end = in.end(); !end) return std::unexpected(end.error());
  return condition;
}

// ---- Building the tree ----

constexpr int kMaxNesting = 64;

// Serves the error text only: a known closing keyword in the wrong place is told apart from an
// unknown one.
bool is_terminator(std::string_view keyword) {
  return keyword == "elif" || keyword == "else" || keyword == "endif" || keyword == "endfor";
}

// Builds the tree by recursive descent. All levels share next_, so when an inner block returns,
// the outer one goes on right behind its closing tag. Texts are moved out of the tags, so a
// builder can be used once.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::vector<Tag> tags) : tags_(std::move(tags)) {}

  std::expected<ParsedTemplate, std::string> build() {
    ParsedTemplate parsed;
    // With no stop keywords, an "endif" or "else" outside every block is reported as unexpected.
    auto nodes = read_nodes({}, parsed.nodes);
    if (!nodes) return std::unexpected(nodes.error());
    return parsed;
  }

 private:
  // What ended a list of nodes: the terminator keyword and the rest of its
  // tag, or an empty keyword at the end of the source.
  struct Stop {
    std::string keyword;
    // Set whenever `keyword` is not empty; callers rely on this when they dereference it after
    // read_block_body.
    std::optional<WordReader> rest;
  };

  // Appends nodes to `into` until a tag's keyword is one of `stops` or the tags run out. The
  // stopping tag is already consumed, and its remaining words go back to the caller, which needs
  // them for the condition of an "elif".
  std::expected<Stop, std::string> read_nodes(std::initializer_list<std::string_view> stops,
                                              NodeList& into) {
    while (next_ < tags_.size()) {
      Tag& tag = tags_[next_++];
      if (tag.kind == Tag::Kind::text) {
        into.push_back({TextNode{std::move(tag.body)}});
        continue;
      }
      auto words = split_words(tag.body, tag.line);
      if (!words) return std::unexpected(words.error());
      WordReader in(std::move(*words), tag.line);
      if (tag.kind == Tag::Kind::output) {
        auto value = read_value(in);
        if (!value) return std::unexpected(value.error());
        if (auto end = in.end(); !end) return std::unexpected(end.error());
        into.push_back({OutputNode{std::move(*value)}});
        continue;
      }
      auto keyword = in.name("a block keyword");
      if (!keyword) return std::unexpected(keyword.error());
      // Tested before is_terminator, so that function sees only keywords that do not belong to the
      // block being read, such as "endfor" inside an "if".
      if (std::find(stops.begin(), stops.end(), *keyword) != stops.end()) {
        return Stop{std::move(*keyword), std::move(in)};
      }
      if (is_terminator(*keyword)) {
        return syntax_error(tag.line, fmt::format("unexpected \"{}\"", *keyword));
      }
      if (*keyword != "if" && *keyword != "for") {
        return syntax_error(tag.line, fmt::format("unknown block tag \"{}\"", *keyword));
      }
      // Each open block is one level of recursion here and in rendering.
      if (depth_ == kMaxNesting) {
        return syntax_error(tag.line,
                            fmt::format("blocks are nested more than {} deep", kMaxNesting));
      }
      // The 64th nested block is entered with depth_ at 63; a 65th finds 64 and is refused above.
      ++depth_;
      std::expected<Node, std::string> node = *keyword == "if" ? read_if(in) : read_for(in);
      --depth_;
      if (!node) return std::unexpected(node.error());
      into.push_back(std::move(*node));
    }
    return Stop{};
  }

  // An unclosed block names the tag that opened it.
  std::expected<Stop, std::string> read_block_body(std::initializer_list<std::string_view> stops,
                                                   NodeList& into, std::string_view opener,
                                                   int line) {
    auto stop = read_nodes(stops, into);
    if (stop && stop->keyword.empty()) {
      return syntax_error(line, fmt::format("\"{}\" block is never closed", opener));
    }
    return stop;
  }

  // Each round of the loop reads one branch: its condition is already at hand, and the keyword
  // that ends the body decides what follows. `line` stays that of the opening "if", also for a
  // block left open after an "elif" or "else".
  std::expected<Node, std::string> read_if(WordReader& in) {
    int line = in.line();
    IfNode node;
    auto condition = read_condition(in);
    if (!condition) return std::unexpected(condition.error());
    for (;;) {
      // The reference stays good while the body is read, because nested blocks fill IfNodes of
      // their own and this vector grows only in the next round.
      IfBranch& branch = node.branches.emplace_back(IfBranch{std::move(*condition), {}});
      auto stop = read_block_body({"elif", "else", "endif"}, branch.body, "if", line);
      if (!stop) return std::unexpected(stop.error());
      if (stop->keyword == "elif") {
        condition = read_condition(*stop->rest);
        if (!condition) return std::unexpected(condition.error());
        continue;
      }
      // Refuses extra words after "else" or "endif"; an "elif" has been checked to its end by
      // read_condition.
      if (auto end = stop->rest->end(); !end) return std::unexpected(end.error());
      if (stop->keyword == "else") {
        // Only "endif" can stop this body, so a second "else" or an "elif" after "else" is an
        // unexpected keyword.
        auto last = read_block_body({"endif"}, node.otherwise, "if", line);
        if (!last) return std::unexpected(last.error());
        if (auto end = last->rest->end(); !end) return std::unexpected(end.error());
      }
      return Node{std::move(node)};
    }
  }

  std::expected<Node, std::string> read_for(WordReader& in) {
    int line = in.line();
    ForNode node;
    auto variable = in.name("a loop variable");
    if (!variable) return std::unexpected(variable.error());
    // The renderer compares loop variables before it looks at the name "loop", so such a variable
    // would hide the record that holds loop.index.
    if (*variable == "loop") return syntax_error(line, "\"loop\" cannot be a loop variable");
    node.variable = std::move(*variable);
    if (!in.take_name("in")) return in.unexpected_word("\"in\"");
    auto list = read_value(in);
    if (!list) return std::unexpected(list.error());
    if (auto end = in.end(); !end) return std::unexpected(end.error());
    node.list = std::move(*list);
    auto stop = read_block_body({"endfor"}, node.body, "for", line);
    if (!stop) return std::unexpected(stop.error());
    if (auto end = stop->rest->end(); !end) return std::unexpected(end.error());
    return Node{std::move(node)};
  }

  std::vector<Tag> tags_;
  std::size_t next_ = 0;
  int depth_ = 0;  // blocks open around the tag being read
};

}  // namespace

// The whole source is split before any tag is read, so an unclosed tag near the end is reported
// ahead of a syntax error further up.
std::expected<ParsedTemplate, std::string> parse_template(std::string_view source) {
  auto tags = split_tags(source);
  if (!tags) return std::unexpected(tags.error());
  return TreeBuilder(std::move(*tags)).build();
}

}  // namespace quillory::prompts
