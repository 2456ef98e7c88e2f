#include "export/secret_scrub.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/base64.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// RFC 3986 percent-encoding of every byte but the unreserved ones.
std::string percent_encoded(std::string_view text, bool upper) {
  std::string out;
  for (char c : text) {
    if (unreserved(c)) {
      out += c;
    } else if (upper) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += fmt::format("%{:02x}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

SecretScrubber& SecretScrubber::also(std::string_view secret,
                                     std::optional<std::string_view> basic_user) {
  std::vector<std::string> plain = {std::string(secret), std::string(util::unicode::trim(secret))};
  if (basic_user) {
    std::string basic = util::encode_base64(std::string(*basic_user) + ":" + std::string(secret));
    plain.push_back(basic);
    while (basic.ends_with('=')) basic.pop_back();
    plain.push_back(std::move(basic));
  }
  for (const std::string& form : plain) {
    add(form);
    add(percent_encoded(form, true));
    add(percent_encoded(form, false));
  }
  // A longer form first, so no part of it is left behind by a shorter one.
  std::ranges::stable_sort(forms_, std::ranges::greater{}, &std::string::size);
  return *this;
}

void SecretScrubber::add(std::string form) {
  if (util::unicode::trim(form).empty() || std::ranges::find(forms_, form) != forms_.end()) return;
  forms_.push_back(std::move(form));
}

std::string SecretScrubber::scrub(std::string text) const {
  for (const std::string& form : forms_) replace_all(text, form, kHiddenSecret);
  return text;
}

json SecretScrubber::scrub_json(json value) const {
  if (forms_.empty()) return value;
  if (value.is_string()) return scrub(value.get<std::string>());
  if (value.is_array()) {
    for (json& item : value) item = scrub_json(std::move(item));
    return value;
  }
  if (!value.is_object()) return value;
  json out = json::object();
  for (auto& [key, item] : value.items()) out[scrub(key)] = scrub_json(std::move(item));
  return out;
}

}  // namespace quillory::exports
