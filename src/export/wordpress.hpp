// Publishing to a WordPress site through its REST interface under
// "/wp-json/wp/v2/", logged in with a user name and an application
// password: the site-address rule, the Authorization header, the sentence
// made of an error reply, publishing an article (pictures, tags, post),
// the connection test, post updates and the post-status question.
//
// Every operation makes its own client: 15 s to connect, 90 s for a whole
// request, redirects not followed, TLS verified, reply bodies bounded. The
// password is never logged nor put in an error or an address; transport
// errors read "Could not reach the site: " and the client's text without
// the address. Every reply is checked for the password (as stored, as
// sent and in its Basic form, in any encoding: LoginEcho); one that repeats
// it is not quoted. Only its numbers (ids) are read, its error says that the
// site's reply was left out (kReplyLeftOut), and a post published with
// such a reply has that sentence among its warnings.
// Nothing is retried; whatever a failed publication created on the site
// stays there. Pictures are read only through util::resolve_inside.
// Blocking; any thread, no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "export/publish_context.hpp"
#include "net/http.hpp"
#include "util/json_codec.hpp"
#include "writing/article.hpp"

namespace quillory::exports {

struct WordPressSite {
  std::string base_url;      // as normalize_wordpress_url gave it when saved
  std::string username;      // as stored
  std::string app_password;  // as stored, possibly with the spaces WordPress shows
};

struct PublishResult {
  std::int64_t id = 0;                // the new post's id; 0 when the reply had none
  std::string link;                   // the post's public address, "" when the reply had none
  std::string edit_link;              // base_url + "/wp-admin/post.php?post={id}&action=edit"
  std::string status;                 // the reply's status, else the one sent
  std::uint32_t images_uploaded = 0;  // distinct pictures uploaded for this post
  std::vector<std::string> warnings;  // one sentence per picture left out, then kReplyLeftOut

  bool operator==(const PublishResult&) const = default;
};

// What a site says of a post it holds.
struct WordPressPostState {
  std::string status;  // "future", "publish", …; "" when the reply had none
  std::string link;    // "" when the reply had none
};

// 15 s to connect, 90 s for a whole request, bounded reply bodies.
net::HttpLimits wordpress_http_limits();

// The site address to store: trimmed, trailing "/" removed, then trailing
// "/wp-admin" and then "/wp-json" endings. https, or plain http when
// net::allows_plain_http; otherwise invalid_input with the https sentence
// or, for no scheme at all, the "Enter the site address…" one. An address
// with a login in it is invalid_input kLoginInAddress.
std::expected<std::string, AppError> normalize_wordpress_url(std::string_view typed);

// "Basic " and the Base64 of "username:password", the password's U+0020
// spaces removed.
std::string basic_auth_header(const WordPressSite& site);

// invalid_input with the user's sentence for a reply that is not a success,
// chosen by status and WordPress's error code; a redirect (301, 302, 303,
// 307, 308) gets the website path's kRedirectSentence.
AppError wordpress_error_message(std::uint16_t status, std::string_view body);

// Uploads the document's top-level pictures (each `src` once; missing,
// "..", unsafe or non-regular ones skipped), creates tags for the first
// five keywords, then the post: status "future" dated `date` when a date
// is given, else `status`. Title and excerpt go as text (&, < and >
// escaped). Every picture is read and decoded before the first upload; one
// that cannot be read or is not a JPEG or PNG is left out with the warning
// "The picture \"<file name>\" could not be read as a picture and was left
// out." Errors: transport and non-2xx replies of the uploads and the post;
// internal "WordPress did not return an image id" / "… image address" for
// an upload reply without them (invalid_input, with ". " and kReplyLeftOut
// after it, when the reply was left out). `status` of the result is what WordPress
// answered: "publish" for a "future" post dated less than a minute ahead of
// the site's clock, which WordPress publishes at once.
std::expected<PublishResult, AppError> publish_wordpress_post(
    const WordPressSite& site, std::string_view title, const nlohmann::json& document,
    const writing::Seo& seo, const std::filesystem::path& job_dir, std::string_view status,
    std::optional<std::int64_t> date, const net::HttpLimits& limits);

// The account's display name ("name"), else the site's user name.
std::expected<std::string, AppError> test_wordpress_connection(const WordPressSite& site,
                                                               const net::HttpLimits& limits);

// Sets the post's status and, when given, its time; what the site then
// says of the post ("publish" when a "future" date was too close to its
// clock). not_found "That post no longer exists on the site." for a 404.
std::expected<WordPressPostState, AppError> update_wordpress_post(const WordPressSite& site,
                                                                  std::int64_t post_id,
                                                                  std::string_view status,
                                                                  std::optional<std::int64_t> date,
                                                                  const net::HttpLimits& limits);

// None when the site answers 404 (the post was removed).
std::expected<std::optional<WordPressPostState>, AppError> fetch_wordpress_post_status(
    const WordPressSite& site, std::int64_t post_id, const net::HttpLimits& limits);

// The stored target with its stored password: not_found "That site is no
// longer connected."; invalid_state "The application password for this
// site is missing. Edit the site and paste it again."; the store's
// internal error. Kind and settings of the row are not looked at.
std::expected<WordPressSite, AppError> load_export_target(const PublishContext& ctx,
                                                          std::string_view target_id);

}  // namespace quillory::exports

namespace quillory::util::json {

template <>
struct Record<exports::PublishResult> {
  static constexpr auto where = std::source_location::current();
  using T = exports::PublishResult;
  static constexpr std::string_view name = "PublishResult";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("link", &T::link),
      field("edit_link", &T::edit_link),
      field("status", &T::status),
      field("images_uploaded", &T::images_uploaded),
      field("warnings", &T::warnings,
            " One sentence per picture that could not be read and was left out."),
  };
};

}  // namespace quillory::util::json
