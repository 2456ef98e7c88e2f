/*
 * Builds web addresses for video searches and decides whether a piece of text links to one video.
 * A search query has its white space collapsed, is checked for length, then encoded either as a
 * path segment or as a form parameter. A link goes the other way: it is trimmed, parsed, its host
 * reduced to a bare lower-case name and its path cut into segments, and the first host rule naming
 * that host decides alone. Hosts without a rule are judged by the file extension in the path.
 * Nothing here opens an address.
 */
#include "media/video_links.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "util/unicode.hpp"
#include "util/url.hpp"

namespace quillory::media {
namespace uni = util::unicode;
namespace {

// Measured before trimming, so surrounding white space counts towards it; the link limit below
// applies to the trimmed text.
constexpr size_t kMaxClipboardBytes = 2000;
constexpr size_t kMaxLinkBytes = 400;
constexpr char kHex[] = "0123456789ABCDEF";

// What the link rules look at in an address.
struct Address {
  std::string host;   // as parsed, before any rule touches it
  std::string path;   // starts with "/", percent-encoding as written
  std::string query;  // without "?"; empty when there is none
};

std::optional<Address> parse_address(std::string_view text) {
  auto url = util::parse_url(text);
  if (!url) return std::nullopt;
  return Address{std::move(url->host), std::move(url->path), std::move(url->query)};
}

// Changes only A to Z, independent of locale; bytes of multi-byte characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void append_percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// application/x-www-form-urlencoded serialisation of one name or value.
void append_form_encoded(std::string& out, std::string_view text) {
  // The bytes are taken as unsigned: a negative char would make append_percent index kHex out of
  // range. The UTF-8 bytes C3 A9 come out as "%C3%A9".
  for (unsigned char c : text) {
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent(out, c);
    }
  }
}

// One path segment: controls, space, the delimiters of a path and every
// non-ASCII byte are escaped.
void append_path_segment(std::string& out, std::string_view text) {
  // "/" and "%" are in the set so that typed text stays one segment and decodes to itself: "a/b"
  // becomes "a%2Fb" and "50%" becomes "50%25".
  constexpr std::string_view kEscaped = " \"#<>?{}/%`";
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || kEscaped.find(static_cast<char>(c)) != std::string_view::npos) {
      append_percent(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-urlencoded decoding: "+" is a space, "%XX" a byte, a stray "%" stays.
std::string form_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // Two hex digits make one byte: "%76" is 7 * 16 + 6 = 118, the letter "v". The jump by 2
      // leaves the last digit to the loop's own ++i.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// One non-empty "v" anywhere is enough, so "v=&v=abc" passes. Names are decoded before comparing,
// so "%76=abc" passes too.
bool query_has_video_parameter(std::string_view query) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view pair =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Without "=", eq is npos and the whole pair is the name; its value is then empty and cannot
      // match.
      std::string_view name = pair.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
      if (form_decode(name) == "v" && !form_decode(value).empty()) return true;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return false;
}

// The path after its leading "/", split at every "/"; empties kept.
std::vector<std::string_view> path_segments(std::string_view path) {
  // The result always holds at least one element, even for an empty path, which is why the rules
  // may use s[0] and s.back() unchecked. "/shorts/abc" gives "shorts" and "abc". The views point
  // into the caller's path, which must outlive them.
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string rule_host(std::string_view host) {
  std::string h = ascii_lower(host);
  std::string_view v = h;
  while (v.starts_with("www.")) v.remove_prefix(4);
  while (v.starts_with("m.")) v.remove_prefix(2);
  return std::string(v);
}

using Segments = std::vector<std::string_view>;

struct HostRule {
  std::vector<std::string_view> hosts;
  bool (*accepts)(const Segments&, std::string_view query);
};

const std::vector<HostRule>& host_rules() {
  // Built once, on the first call, even when several threads arrive together; the views refer to
  // string literals and stay valid.
  static const std::vector<HostRule> kRules = {
      {{"youtube.com", "music.youtube.com"},
       [](const Segments& s, std::string_view q) {
         return (s[0] == "watch" && query_has_video_parameter(q)) ||
                ((s[0] == "embed" || s[0] == "live" || s[0] == "shorts") && s.size() >= 2);
       }},
      {{"youtu.be", "fb.watch", "dai.ly"},
       [](const Segments& s, std::string_view) { return s.size() == 1; }},
      {{"loom.com"},
       [](const Segments& s, std::string_view) {
         return s.size() >= 2 && (s[0] == "share" || s[0] == "embed");
       }},
      {{"x.com", "twitter.com"},
       [](const Segments& s, std::string_view) { return s.size() >= 3 && s[1] == "status"; }},
      {{"vimeo.com"},
       [](const Segments& s, std::string_view) {
         // Accepts a numeric last segment at any depth, as in "/channels/name/12345678", or any
         // segment after "video". The size test must come first, since s.size() - 2 would wrap
         // around for a single segment.
         return is_numeric_id(s.back()) || (s.size() >= 2 && s[s.size() - 2] == "video");
       }},
      {{"twitch.tv"},
       [](const Segments& s, std::string_view) { return s.size() >= 2 && s[0] == "videos"; }},
      {{"tiktok.com"},
       [](const Segments& s, std::string_view) { return s.size() >= 3 && s[1] == "video"; }},
      {{"facebook.com"},
       [](const Segments& s, std::string_view q) {
         return (s[0] == "watch" && query_has_video_parameter(q)) ||
                std::find(s.begin(), s.end(), "videos") != s.end() || s[0] == "reel";
       }},
      {{"dailymotion.com"},
       [](const Segments& s, std::string_view) { return s.size() >= 2 && s[0] == "video"; }},
  };
  return kRules;
}

// Receives the last path segment without the query, so "/Clip.MP4?dl=1" still counts as a video
// file.
bool names_video_file(std::string_view segment) {
  std::string lower = uni::to_lower(segment);
  for (std::string_view ext : {".mp4", ".mov", ".webm", ".mkv", ".m4v"}) {
    if (std::string_view(lower).ends_with(ext)) return true;
  }
  return false;
}

bool contains_white_space(std::string_view text) {
  for (uni::Scalar c : uni::scalars(text)) {
    if (uni::is_white_space(c.value)) return true;
  }
  return false;
}

std::string normalise_query(std::string_view query) {
  std::string out;
  for (std::string_view word : uni::split_white_space(query)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Page and the query parameter's name for the platforms searched by "q=".
struct SearchPage {
  std::string_view page;
  std::string_view key;
  std::string_view extra;  // a fixed pair after the query, or empty
};

// Dailymotion carries the query in its path and is handled before this is called. A new platform
// needs a case here, or it gets an empty page.
SearchPage search_page(SearchPlatform platform) {
  switch (platform) {
    case SearchPlatform::youtube: return {"https://www.youtube.com/results", "search_query", {}};
    case SearchPlatform::vimeo: return {"https://vimeo.com/search", "q", {}};
    case SearchPlatform::x: return {"https://x.com/search", "q", "f=video"};
    case SearchPlatform::tiktok: return {"https://www.tiktok.com/search/video", "q", {}};
    case SearchPlatform::facebook: return {"https://www.facebook.com/watch/search/", "q", {}};
    case SearchPlatform::google: return {"https://www.google.com/search", "q", "tbm=vid"};
    case SearchPlatform::dailymotion: break;
  }
  return {};
}

}  // namespace

std::expected<std::string, AppError> video_search_url(SearchPlatform platform,
                                                      std::string_view query) {
  std::string words = normalise_query(query);
  if (words.empty())
    return std::unexpected(AppError::invalid_input("Type what you want to find a video about."));
  // Counted after collapsing and in characters, not bytes, so repeated spaces and accented letters
  // do not use up the limit faster.
  if (uni::char_count(words) > kMaxSearchChars)
    return std::unexpected(AppError::invalid_input("That search is too long."));
  std::string url;
  if (platform == SearchPlatform::dailymotion) {
    url = "https://www.dailymotion.com/search/";
    // In a path a space must be "%20", because "+" means a space only in form-encoded queries.
    append_path_segment(url, words);
    url += "/videos";
    return url;
  }
  SearchPage page = search_page(platform);
  url = page.page;
  url += '?';
  append_form_encoded(url, page.key);
  url += '=';
  append_form_encoded(url, words);
  // The extra pair is appended as it stands, so the table must hold it already encoded.
  if (!page.extra.empty()) {
    url += '&';
    url += page.extra;
  }
  return url;
}

std::string own_video_page_url(OwnVideoSite site) {
  switch (site) {
    case OwnVideoSite::youtube: return "https://studio.youtube.com/";
    case OwnVideoSite::vimeo: return "https://vimeo.com/manage/videos";
    case OwnVideoSite::loom: return "https://www.loom.com/looms/videos";
  }
  return {};
}

std::optional<std::string> video_link_from_text(std::string_view text) {
  // Refuses a large text before any scan of its contents.
  if (text.size() > kMaxClipboardBytes) return std::nullopt;
  std::string_view link = uni::trim(text);
  if (link.empty() || contains_white_space(link) || link.size() > kMaxLinkBytes)
    return std::nullopt;
  if (!link.starts_with("https://") && !link.starts_with("http://")) return std::nullopt;
  auto address = parse_address(link);
  if (!address) return std::nullopt;
  std::string host = rule_host(address->host);
  // These views point into address->path, so address has to stay alive and unchanged until the
  // function returns.
  Segments segments = path_segments(address->path);
  for (const HostRule& rule : host_rules()) {
    if (std::find(rule.hosts.begin(), rule.hosts.end(), host) == rule.hosts.end()) continue;
    // A known host that fails its rule is refused at once; it never falls through to the file
    // extension test below.
    if (!rule.accepts(segments, address->query)) return std::nullopt;
    return std::string(link);
  }
  if (!names_video_file(segments.back())) return std::nullopt;
  return std::string(link);
}

std::optional<std::string> clipboard_video_link(platform::Clipboard& clipboard) {
  auto text = clipboard.read_text();
  // Two levels: the outer one is empty when the read failed, the inner one when there was no text.
  if (!text || !*text) return std::nullopt;
  return video_link_from_text(**text);
}

bool is_numeric_id(std::string_view text) {
  return text.size() >= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace quillory::media
