#include "export/secret_scrub.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "export/reply_decoding.hpp"
#include "util/json_read.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

constexpr std::size_t kRun = 8;      // characters of the login that count as repeating it
constexpr int kJsonInJsonDepth = 4;  // JSON texts inside strings, read this deep

// Whether `word` stands in `text` with a boundary at both its ends.
bool has_word(std::u32string_view chars, const std::vector<bool>& boundary,
              std::u32string_view word) {
  for (auto at = chars.find(word); at != std::u32string_view::npos; at = chars.find(word, at + 1)) {
    if (boundary[at] && boundary[at + word.size()]) return true;
  }
  return false;
}

// Every string of the value, keys included, and of the JSON texts inside them.
void collect_strings(const json& value, std::vector<std::string>& out, int depth) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    out.push_back(text);
    if (depth == kJsonInJsonDepth) return;
    const std::string_view trimmed = util::unicode::trim(text);
    if (!trimmed.starts_with('{') && !trimmed.starts_with('[')) return;
    if (auto inner = util::parse_json_value(trimmed)) collect_strings(*inner, out, depth + 1);
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      out.push_back(key);
      collect_strings(item, out, depth);
    }
  } else if (value.is_array()) {
    for (const json& item : value) collect_strings(item, out, depth);
  }
}

// Whether two pieces put side by side, in either order, spell kRun
// characters of `login`: one that ends with a part of it and one that
// begins with the rest. Only two: a reply's many short fields ("1", "0",
// "jpg") chained together would spell any login made of their characters.
bool long_spelled_by(std::u32string_view login, const std::vector<Projection>& pieces) {
  const std::size_t n = login.size();
  for (std::size_t k = 1; k < n; ++k) {
    std::size_t end = 0;    // longest piece end equal to login[k - end, k)
    std::size_t start = 0;  // longest piece start equal to login[k, k + start)
    for (const Projection& piece : pieces) {
      const std::u32string& p = piece.chars;
      std::size_t m = 0;
      while (m < k && m < p.size() && p[p.size() - 1 - m] == login[k - 1 - m]) ++m;
      end = std::max(end, m);
      std::size_t h = 0;
      while (k + h < n && h < p.size() && p[h] == login[k + h]) ++h;
      start = std::max(start, h);
    }
    if (end > 0 && start > 0 && end + start >= kRun) return true;
  }
  return false;
}

// The same for a login shorter than kRun, which must be spelled whole and
// as a word: a piece ending with its start from a word boundary and a
// piece starting with its end up to a boundary.
bool short_spelled_by(std::u32string_view login, const std::vector<Projection>& pieces) {
  const std::size_t n = login.size();
  for (std::size_t k = 1; k < n; ++k) {
    const std::u32string_view head = login.substr(0, k);
    const std::u32string_view tail = login.substr(k);
    auto ends_with_head = [&](const Projection& piece) {
      return piece.chars.size() >= k && std::u32string_view(piece.chars).ends_with(head) &&
             piece.boundary[piece.chars.size() - k];
    };
    auto starts_with_tail = [&](const Projection& piece) {
      return std::u32string_view(piece.chars).starts_with(tail) && piece.boundary[tail.size()];
    };
    if (std::ranges::any_of(pieces, ends_with_head) &&
        std::ranges::any_of(pieces, starts_with_tail))
      return true;
  }
  return false;
}

// The first and last `n` characters of a projection longer than 2n, with
// their boundaries: all that a side-by-side check reads of it. Requires: n > 0.
Projection ends_of(const Projection& projection, std::size_t n) {
  const std::size_t size = projection.chars.size();
  Projection out;
  out.chars = projection.chars.substr(0, n) + projection.chars.substr(size - n);
  out.boundary.assign(projection.boundary.begin(), projection.boundary.begin() + n);
  out.boundary.insert(out.boundary.end(), projection.boundary.end() - 1 - n,
                      projection.boundary.end());
  return out;
}

// The value with every string null and every member whose key repeats the
// login gone (never renamed: two keys must not become one); other keys,
// numbers and flags kept.
template <class Repeats>
json without_texts(const json& value, const Repeats& repeats) {
  if (value.is_string()) return nullptr;
  if (value.is_array()) {
    json out = json::array();
    for (const json& item : value) out.push_back(without_texts(item, repeats));
    return out;
  }
  if (!value.is_object()) return value;
  json out = json::object();
  for (const auto& [key, item] : value.items()) {
    if (!repeats(key)) out[key] = without_texts(item, repeats);
  }
  return out;
}

}  // namespace

LoginEcho& LoginEcho::also(std::string_view secret) {
  const std::string_view trimmed = util::unicode::trim(secret);
  Projection login = projected(secret);
  // As it is, too, where its letters and digits are too few to tell it.
  if (!trimmed.empty() && (login.chars.empty() || util::unicode::char_count(trimmed) >= kRun))
    literal_.emplace_back(trimmed);
  if (login.chars.empty()) return *this;  // a blank login would be in every text
  if (login.chars.size() < kRun) {
    short_.push_back(std::move(login.chars));
    return *this;
  }
  for (std::size_t at = 0; at + kRun <= login.chars.size(); ++at)
    runs_.push_back(login.chars.substr(at, kRun));
  std::ranges::sort(runs_);
  runs_.erase(std::ranges::unique(runs_).begin(), runs_.end());
  long_.push_back(std::move(login.chars));
  return *this;
}

bool LoginEcho::found_in_reading(std::string_view reading, const Projection& projection) const {
  if (std::ranges::any_of(literal_, [&](const std::string& literal) {
        return reading.find(literal) != std::string_view::npos;
      }))
    return true;
  const std::u32string_view chars = projection.chars;
  for (std::size_t at = 0; !runs_.empty() && at + kRun <= chars.size(); ++at) {
    if (std::binary_search(runs_.begin(), runs_.end(), chars.substr(at, kRun), std::less<>()))
      return true;
  }
  return std::ranges::any_of(short_, [&](const std::u32string& word) {
    return has_word(projection.chars, projection.boundary, word);
  });
}

bool LoginEcho::found_in(std::string_view text) const {
  if (empty()) return false;
  // Too much to decode counts as found: the reply is not quoted.
  return visit_readings(text, [&](std::string_view reading) {
           return found_in_reading(reading, projected(reading));
         }) != ReadingsEnd::all_read;
}

// Each field's projections keep only what the side-by-side check reads:
// their ends, as long as the longest login and one more.
bool LoginEcho::found_in_fields(const json& value) const {
  std::vector<std::string> strings;
  collect_strings(value, strings, 0);
  std::size_t longest = 0;
  for (const auto* logins : {&long_, &short_}) {
    for (const std::u32string& login : *logins) longest = std::max(longest, login.size());
  }
  const std::size_t end = longest + 1;
  std::vector<Projection> pieces;
  std::unordered_set<std::u32string> seen;
  for (const std::string& text : strings) {
    const ReadingsEnd read = visit_readings(text, [&](std::string_view reading) {
      Projection projection = projected(reading);
      if (found_in_reading(reading, projection)) return true;
      if (projection.chars.size() > 2 * end) projection = ends_of(projection, end);
      if (!projection.chars.empty() && seen.insert(projection.chars).second)
        pieces.push_back(std::move(projection));
      return false;
    });
    if (read != ReadingsEnd::all_read) return true;
  }
  return std::ranges::any_of(long_,
                             [&](const auto& login) { return long_spelled_by(login, pieces); }) ||
         std::ranges::any_of(short_,
                             [&](const auto& login) { return short_spelled_by(login, pieces); });
}

ReplyValue LoginEcho::read(std::string_view body) const {
  auto parsed = util::parse_json_value(body);
  json value = parsed ? std::move(*parsed) : json(nullptr);
  const bool left_out = found_in(body) || (parsed && !empty() && found_in_fields(value));
  if (!left_out) return {std::move(value), false};
  return {without_texts(value, [&](const std::string& key) { return found_in(key); }), true};
}

}  // namespace quillory::exports
