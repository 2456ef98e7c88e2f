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
// The comparison is made on a projection that no encoding changes: the
// reply is read in every layer decoding uncovers (decoded_readings), and
// each reading, like the login, is reduced to its letters and digits after
// NFKC case folding, so case, spaces of any kind, zero-width characters,
// soft hyphens and punctuation change nothing. A login whose projection has
// 8 or more characters is found when any 8 consecutive characters of it
// appear in a reading's projection; a shorter one would turn up by chance
// inside words, so it is found only with a word boundary at both its ends.
// A JSON reply is also read field by field, JSON texts inside its strings
// included, and found when two of its fields (keys and values) put side by
// side in either order spell 8 characters of the login (a shorter one: all
// of it, from a word boundary to a word boundary). A reply too large to decode
// within the bound counts as repeating the login. Holds copies of the login
// in memory only; a plain value, any thread once built. A login of 8
// characters or more, or without letters and digits, is also found as it
// is in any reading.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "export/reply_decoding.hpp"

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
  explicit LoginEcho(std::string_view secret) { also(secret); }

  // Adds another login to look for (the password as it was really sent).
  LoginEcho& also(std::string_view secret);

  // Whether `text` repeats the login in any of the forms above.
  bool found_in(std::string_view text) const;

  // The reply body as JSON, left out when it repeats the login.
  ReplyValue read(std::string_view body) const;

 private:
  bool found_in_reading(std::string_view reading, const Projection& projection) const;
  bool found_in_fields(const nlohmann::json& value) const;
  bool empty() const { return long_.empty() && short_.empty() && literal_.empty(); }

  std::vector<std::u32string> long_;   // projections of 8 characters or more
  std::vector<std::u32string> runs_;   // every 8 consecutive characters of those, sorted
  std::vector<std::u32string> short_;  // shorter projections: whole words only
  std::vector<std::string> literal_;   // trimmed, 8 characters or no letters and digits
};

}  // namespace quillory::exports
