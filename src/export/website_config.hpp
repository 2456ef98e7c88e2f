// A custom website target's settings (WebsiteConfig): where an article is
// sent, with which method and login, how pictures travel, and which article
// fields go under which names. Stored as compact JSON in the `config_json`
// of its export target; the secret lives in the credential store, never here.
//
// The readers check shape only (six keys required, strings, no null; a
// repeated key or trailing text fails when read from text; unknown keys are
// skipped). validate_website_target is the one place that normalises; only
// its result is stored or sent, and a stored configuration is used as it is.
// Pure functions; any thread.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::db {
struct ExportTarget;
}

namespace quillory::exports {

struct FieldMap {
  std::string from;  // one of kWebsiteFields, compared exactly
  std::string to;    // the website's name; every "." starts a nested object

  bool operator==(const FieldMap&) const = default;
};

struct WebsiteConfig {
  std::string url;          // the whole address the article is sent to
  std::string method;       // "POST" or "PUT"
  std::string auth;         // "none", "bearer", "header" or "basic"
  std::string auth_header;  // the header name for "header", the user name for "basic"
  std::string images;       // "none", "json" or "multipart"
  std::vector<FieldMap> fields;

  bool operator==(const WebsiteConfig&) const = default;
};

// The article fields a mapping may take, in this order.
inline constexpr auto kWebsiteFields = std::to_array<std::string_view>(
    {"title", "slug", "excerpt", "meta_title", "meta_description", "keywords", "language",
     "content_html", "content_markdown", "status", "published_at", "word_count", "reading_minutes",
     "faq", "images", "source_url"});

inline constexpr std::string_view kWebsiteSettingsDamaged =
    "The settings of this website are damaged. Edit it and save again.";

// The stored text: a JSON object, nothing but white space after it.
util::json::Read<WebsiteConfig> deserialize_website_config(std::string_view text);
// Compact, keys in field order.
std::string serialize_website_config(const WebsiteConfig& config);

// The target's configuration as stored (no `config_json` reads "{}"), not
// validated. Any reading failure is invalid_state kWebsiteSettingsDamaged.
std::expected<WebsiteConfig, AppError> parse_website_config(const db::ExportTarget& target);

// The normalised configuration, or invalid_input with the sentence of the
// first check that fails: the address (no login in it, https unless
// net::allows_plain_http, no fragment), method and modes, the login's user
// or header name (an RFC 7230 token), then the field mappings. Applied to
// its own result it changes nothing.
std::expected<WebsiteConfig, AppError> validate_website_target(const WebsiteConfig& config);

// The name a target gets when the user gives none: the address without a
// leading "https://", then "http://", up to the first "/" (a port stays).
std::string default_website_name(std::string_view url);

}  // namespace quillory::exports

namespace quillory::util::json {

template <>
struct Record<exports::FieldMap> {
  static constexpr auto where = std::source_location::current();
  using T = exports::FieldMap;
  static constexpr std::string_view name = "FieldMap";
  static constexpr auto fields = std::tuple{
      field("from", &T::from, " One of the article fields (see [`FIELDS`])."),
      field("to", &T::to, " The name the website expects. Dots nest: `data.attributes.title`.")};
};

template <>
struct Record<exports::WebsiteConfig> {
  static constexpr auto where = std::source_location::current();
  using T = exports::WebsiteConfig;
  static constexpr std::string_view name = "WebsiteConfig";
  static constexpr auto fields = std::tuple{
      field("url", &T::url),
      field("method", &T::method, " \"POST\" or \"PUT\"."),
      field("auth", &T::auth,
            " \"none\", \"bearer\", \"header\" (custom header name in `auth_header`) or \"basic\" "
            "(username in `auth_header`)."),
      field("auth_header", &T::auth_header),
      field("images", &T::images,
            " \"none\", \"json\" (base64 inside the JSON) or \"multipart\" (real files)."),
      field("fields", &T::fields),
  };
};

}  // namespace quillory::util::json
