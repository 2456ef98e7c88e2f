// Tells whether a publishing login came back in what a site or a proxy sent.
//
// A site may quote the request it got: an error that repeats the
// Authorization header, a proxy page that echoes the login, a form that
// shows the fields it was given. Every reply a publisher reads goes through
// the check of the login it sent before any of its text is quoted in an
// error, shown or stored (messages, links, names). A reply that repeats the
// login in any form is not quoted at all: its reader gets only its numbers
// and flags, and the user's sentence says why (kReplyLeftOut). Cutting the
// login out instead would leave whatever encoding the cut missed.
//
// The forms of the login: the secret as given and trimmed, each extra form
// the sender adds (the password as really sent), the Base64 of each, also
// inside a longer encoded text at any offset, and for HTTP Basic the Base64
// of "user:secret". The reply is matched in normalised copies, as many as
// decoding keeps uncovering (up to three rounds): percent-escapes decoded in
// either case, HTML character references decoded (decimal, hex and the
// names of ASCII punctuation); for the comparison every ASCII white space
// character and "+" are dropped from both sides, so a line fold, form
// encoding's "+" for a space and the spaces WordPress shows in an
// application password change nothing. A JSON reply is matched in its
// parsed strings as well, keys included, so JSON escapes change nothing. A
// form shorter than 8 characters is never searched character by character
// across the text, where it would turn up by chance: it matches only as a
// whole word. Holds copies of the login in memory only; a plain value, any
// thread once built.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::exports {

inline constexpr std::string_view kReplyLeftOut =
    "The site's reply was left out because it repeated the login.";

// A reply as a publisher may read it.
struct ReplyValue {
  // The reply's JSON, null when it is not JSON. When left out, only its
  // numbers and flags are kept: every text (keys aside) is null.
  nlohmann::json value;
  bool left_out = false;  // the reply repeated the login
};

class LoginEcho {
 public:
  LoginEcho() = default;  // finds nothing: no login was sent
  // `basic_user`: the user name when the secret went out as HTTP Basic.
  explicit LoginEcho(std::string_view secret,
                     std::optional<std::string_view> basic_user = std::nullopt) {
    also(secret, basic_user);
  }

  // Adds another form of the login (the password as it was really sent).
  LoginEcho& also(std::string_view secret,
                  std::optional<std::string_view> basic_user = std::nullopt);

  // Whether `text` repeats the login in any of the forms above.
  bool found_in(std::string_view text) const;

  // The reply body as JSON, left out when it repeats the login.
  ReplyValue read(std::string_view body) const;

 private:
  void add(std::string_view form);
  bool found_in_copy(std::string_view text) const;

  std::vector<std::string> long_forms_;   // squeezed, 8 characters or more
  std::vector<std::string> short_forms_;  // as words: "+" as a space, trimmed
};

}  // namespace quillory::exports
