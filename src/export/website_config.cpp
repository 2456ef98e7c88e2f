/*
 * Reads and writes a website target's settings as JSON, and checks settings before they are used.
 * parse_website_config only decodes what is stored and reduces every read error to one sentence.
 * validate_website_target builds a new config from the given one: it refuses a bad address, a
 * missing user or header name and an empty field list, but replaces an unknown method, login kind
 * or image mode with a default.
 */
#include "export/website_config.hpp"

#include <algorithm>

#include "db/export.hpp"
#include "export/publish_http.hpp"
#include "net/address.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

constexpr std::string_view kPlainHttp =
    "Use https:// so the login is not sent in the open (plain http is only allowed for "
    "localhost).";
constexpr std::string_view kFullAddress =
    "Enter the full API address starting with https://, for example "
    "https://blog.example.com/api/posts.";
constexpr std::string_view kBasicUser = "Enter the username for basic authentication.";
constexpr std::string_view kHeaderName =
    "Enter the header name that carries your key, for example X-API-Key.";
constexpr std::string_view kNoFields =
    "Choose at least one field to send, for example title and content.";

std::unexpected<AppError> refuse(std::string_view sentence) {
  return std::unexpected(AppError::invalid_input(std::string(sentence)));
}

// The text after the first "://" up to the next "/" or "://"; empty
// without a scheme separator.
std::string_view authority(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  // npos is the largest value, so min picks whichever end was found, and with neither the whole
  // rest is taken.
  return rest.substr(0, std::min(rest.find('/'), rest.find("://")));
}

// RFC 7230 tchar: what a header name may hold, so a name can never end the
// header early or start another.
bool is_token(std::string_view name) {
  // Compares plain ASCII ranges, so the locale has no say and the bytes of non-ASCII letters are
  // refused, as are spaces and colons.
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

bool is_website_field(std::string_view name) {
  return std::ranges::find(kWebsiteFields, name) != kWebsiteFields.end();
}

std::expected<std::string, AppError> checked_url(std::string_view typed) {
  std::string_view url = util::unicode::trim(typed);
  // Checked before the scheme, so an address with a login in it gets this sentence under http as
  // well. An "@" further on in the path is accepted.
  if (authority(url).find('@') != std::string_view::npos) return refuse(kLoginInAddress);
  // The scheme is matched in lower case only: one typed in capitals matches neither test and is
  // refused with kFullAddress.
  if (url.starts_with("http://")) {
    if (!net::allows_plain_http(url)) return refuse(kPlainHttp);
  } else if (!url.starts_with("https://")) {
    return refuse(kFullAddress);
  }
  // The fragment is dropped, as HTTP does not send it to the server. Without a "#", find gives
  // npos and the address stays whole.
  return std::string(url.substr(0, url.find('#')));
}

// The match is exact, so "Basic" is not "basic" and becomes the fallback.
std::string one_of(const std::string& value, std::initializer_list<std::string_view> allowed,
                   std::string_view otherwise) {
  return std::ranges::find(allowed, value) != allowed.end() ? value : std::string(otherwise);
}

}  // namespace

util::json::Read<WebsiteConfig> deserialize_website_config(std::string_view text) {
  auto parsed = util::parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto ctx = util::json::ReadContext::for_text(text);
  if (parsed->root.kind != util::JsonNode::Kind::object) {
    return std::unexpected(
        util::json::invalid_type(parsed->root, util::json::Codec<WebsiteConfig>::expecting(), ctx));
  }
  auto config = util::json::Codec<WebsiteConfig>::read_object(parsed->root, ctx);
  if (!config) return config;
  // Text after the object is reported last, so a wrong member is named before it.
  if (parsed->trailing) return std::unexpected(*parsed->trailing);
  return config;
}

std::string serialize_website_config(const WebsiteConfig& config) {
  return util::json::to_json(config);
}

std::expected<WebsiteConfig, AppError> parse_website_config(const db::ExportTarget& target) {
  // A target without stored settings is read as an empty object, which leaves missing members to
  // the codec's rules.
  auto config = deserialize_website_config(target.config_json.value_or("{}"));
  if (!config)
    return std::unexpected(AppError::invalid_state(std::string(kWebsiteSettingsDamaged)));
  return std::move(*config);
}

std::expected<WebsiteConfig, AppError> validate_website_target(const WebsiteConfig& config) {
  auto url = checked_url(config.url);
  if (!url) return std::unexpected(url.error());
  // Starts from an empty config, so only values that passed a check or were replaced below reach
  // the result.
  WebsiteConfig out;
  out.url = std::move(*url);
  // "put" in any case gives PUT; everything else, an empty text or "PATCH" included, gives POST.
  out.method = config.method.size() == 3 && util::iequals(config.method, "put") ? "PUT" : "POST";
  // Settled before the login checks below, which read out.auth: an unknown kind has become "none"
  // by then and needs no name.
  out.auth = one_of(config.auth, {"none", "basic", "bearer", "header"}, "none");
  out.images = one_of(config.images, {"multipart", "none", "json"}, "none");
  // One member with two uses: the username for "basic", the header name for "header". For the
  // other kinds it is kept unchecked.
  out.auth_header = std::string(util::unicode::trim(config.auth_header));
  if (out.auth == "basic" && out.auth_header.empty()) return refuse(kBasicUser);
  if (out.auth == "header" && !is_token(out.auth_header)) return refuse(kHeaderName);
  for (const FieldMap& map : config.fields) {
    std::string_view to = util::unicode::trim(map.to);
    // A row with an unknown source or a blank target is dropped without an error; the rest keep
    // their order, duplicates included. Only an empty result is refused.
    if (is_website_field(map.from) && !to.empty())
      out.fields.push_back({map.from, std::string(to)});
  }
  if (out.fields.empty()) return refuse(kNoFields);
  return out;
}

// Leaves the host, with its port if there is one. An address without a scheme is simply cut at its
// first slash.
std::string default_website_name(std::string_view url) {
  if (url.starts_with("https://")) url.remove_prefix(8);
  if (url.starts_with("http://")) url.remove_prefix(7);
  return std::string(url.substr(0, url.find('/')));
}

}  // namespace quillory::exports
