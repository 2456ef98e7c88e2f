// Cuts a publishing login out of what a site or a proxy sent back.
//
// A site may quote the request it got: an error that repeats the
// Authorization header, a proxy page that echoes the login. Every reply a
// publisher reads goes through the scrubber of the login it sent before any
// of its text is quoted in an error, shown or stored (messages, links,
// names). Cut are the secret as given and trimmed, its Basic form (the
// Base64 of "user:secret", with and without its "=" padding) and the
// percent-encoded form of each (upper- and lower-case hex); each becomes
// "[hidden]". Reply JSON is scrubbed after parsing, so a secret the site
// wrote with JSON escapes ("a\/b") is found too. Holds copies of the login
// in memory only; a plain value, any thread once built.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::exports {

inline constexpr std::string_view kHiddenSecret = "[hidden]";

class SecretScrubber {
 public:
  SecretScrubber() = default;  // cuts nothing: no login was sent
  // `basic_user`: the user name when the secret went out as HTTP Basic.
  explicit SecretScrubber(std::string_view secret,
                          std::optional<std::string_view> basic_user = std::nullopt) {
    also(secret, basic_user);
  }

  // Adds another form of the login (the password as it was really sent).
  SecretScrubber& also(std::string_view secret,
                       std::optional<std::string_view> basic_user = std::nullopt);

  std::string scrub(std::string text) const;
  // Every string of the value, object keys included.
  nlohmann::json scrub_json(nlohmann::json value) const;

 private:
  void add(std::string form);

  std::vector<std::string> forms_;  // distinct, not blank, longest first
};

}  // namespace quillory::exports
