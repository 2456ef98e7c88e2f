/*
 * Puts an article on a WordPress site as pictures, tags and a post, and tests the login or reads
 * and changes posts already there. Each network operation builds one Site, which adds the login to
 * its requests; a Site reply's body is read through answer(), which withholds the text of one that
 * repeats the password. Publishing has a fixed order: pictures are checked on disk and uploaded,
 * the HTML is rendered with their new addresses, tags are made, and the post goes last because it
 * refers to all of these. A failed upload or post ends the operation; a failed tag or caption does
 * not.
 */
#include "export/wordpress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <vector>

#include "db/export.hpp"
#include "export/html.hpp"
#include "export/pictures.hpp"
#include "export/publish_http.hpp"
#include "export/render_common.hpp"
#include "export/secret_scrub.hpp"
#include "export/website_fields.hpp"
#include "export/website_send.hpp"
#include "media/image.hpp"
#include "net/address.hpp"
#include "util/base64.hpp"
#include "util/fsio.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::size_t kReplyBound = std::size_t{4} << 20;  // bytes of a reply body kept
constexpr std::size_t kMessageChars = 200;
// Each tag costs one request, so this also caps the tag requests of a publication.
constexpr std::size_t kMaxTags = 5;

// Redirects are not followed, so these statuses reach the callers as ordinary replies. Others of
// the 3xx range, such as 304, fall through to the later cases of quoted_error.
bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// wordpress_error_message of a reply already parsed (null when not JSON).
AppError quoted_error(std::uint16_t status, const json& reply) {
  // Both are "" when the reply is null or lacks the key, so a reply that is not JSON still gets a
  // sentence from its status alone.
  std::string code = json_text(json_at(reply, {"code"})).value_or("");
  std::string message = json_text(json_at(reply, {"message"})).value_or("");
  // The cases are tried from top to bottom and the first match wins, by status or by code. A 403
  // with code "incorrect_password" gets the login sentence, because that test stands before the
  // one for 403; a 500 with "rest_no_route" gets the 404 sentence.
  if (is_redirect(status)) return AppError::invalid_input(std::string(kRedirectSentence));
  if (status == 401 || code == "invalid_username" || code == "incorrect_password") {
    return AppError::invalid_input(
        "WordPress did not accept the username or application password. Create an application "
        "password under Users → Profile and paste it here.");
  }
  if (status == 403 || code == "rest_cannot_create" || code == "rest_cannot_upload") {
    return AppError::invalid_input(
        "This WordPress user is not allowed to publish. Use an Author, Editor or Administrator "
        "account.");
  }
  if (status == 404 || code == "rest_no_route") {
    return AppError::invalid_input(
        "The WordPress REST API was not found at this address. Check the site address, and that "
        "pretty permalinks are enabled.");
  }
  // The site's own words are used only when no case above knows the problem.
  if (!message.empty())
    return AppError::invalid_input("WordPress said: " + util::take_chars(message, kMessageChars));
  return AppError::invalid_input(
      fmt::format("WordPress returned an error ({} {}).", status, net::http_reason_phrase(status)));
}

// The sentence of a reply that is not a success; one that repeated the
// login is not quoted, and the sentence says why.
AppError wordpress_error(std::uint16_t status, const ReplyValue& reply) {
  // A left-out reply has no code or message text to read, so its sentence is chosen by status
  // alone before the reason is added.
  AppError error = quoted_error(status, reply.value);
  if (!reply.left_out) return error;
  return AppError::invalid_input(error.message() + " " + std::string(kReplyLeftOut));
}

// A value a successful reply lacks: internal, unless the reply was left out.
AppError missing_in_reply(std::string_view what, const ReplyValue& reply) {
  // `what` comes without a full stop, since the second form adds ". " itself before the next
  // sentence.
  if (!reply.left_out) return AppError::internal(std::string(what));
  return AppError::invalid_input(std::string(what) + ". " + std::string(kReplyLeftOut));
}

// One client and one site for the requests of an operation. Replies are
// read only with the password cut out of them.
class Site {
 public:
  // Only a reference to `site` is kept, so the WordPressSite must outlive this object.
  Site(const WordPressSite& site, const net::HttpLimits& limits)
      : site_(site), client_(net::new_http_client(limits)), echo_(login_echo(site)) {}

  // `path` follows the "v2/" directly, so it starts without a slash and may carry a query, as in
  // "users/me?context=edit". Any status comes back as a value; the error means that no reply was
  // read. Callers therefore test success() themselves.
  std::expected<ReplyText, AppError> send(std::string method, std::string_view path,
                                          std::string body = {},
                                          std::vector<net::HttpHeader> headers = {}) {
    net::HttpRequest request{.method = std::move(method),
                             .url = site_.base_url + "/wp-json/wp/v2/" + std::string(path),
                             .headers = std::move(headers),
                             .body = std::move(body)};
    // The login is added here and nowhere else, so no request of a Site goes out without it and
    // callers pass only their own headers.
    request.headers.insert(request.headers.begin(), {"Authorization", basic_auth_header(site_)});
    auto reply = send_and_read(*client_, request);
    if (!reply)
      return std::unexpected(
          AppError::invalid_input("Could not reach the site: " + reply.error().message));
    return std::move(*reply);
  }

  std::expected<ReplyText, AppError> post_json(std::string_view path, const json& body) {
    return send("POST", path, util::write_json(body), {{"Content-Type", "application/json"}});
  }

  // The reply as it may be read: none of its text when it repeats the login.
  ReplyValue answer(const ReplyText& reply) const { return echo_.read(reply.body); }

  // The user's sentence for a reply that is not a success.
  AppError error(const ReplyText& reply) const {
    // Clamping comes before the narrowing cast, which would wrap: 70000 would turn into 4464, and
    // now becomes 65535.
    return wordpress_error(static_cast<std::uint16_t>(std::clamp(reply.status, 0, 65535)),
                           answer(reply));
  }

 private:
  // The password is registered twice, as stored and without spaces as basic_auth_header sends it:
  // a reply may repeat "ab cd" or "abcd". Both places must strip the same characters, or the form
  // really sent would go unnoticed.
  static LoginEcho login_echo(const WordPressSite& site) {
    std::string sent = site.app_password;
    std::erase(sent, ' ');
    LoginEcho echo(site.app_password);
    echo.also(sent);
    return echo;
  }

  const WordPressSite& site_;
  std::unique_ptr<net::HttpClient> client_;
  const LoginEcho echo_;
};

bool success(const ReplyText& reply) { return reply.status >= 200 && reply.status <= 299; }

// The name a Content-Disposition header may carry: the file's name without
// quotes, backslashes or control characters; "frame.jpg" when that leaves
// nothing or the name is not UTF-8.
std::string upload_name(const fs::path& file) {
  // The result is placed between quotes in a header written by hand, where a quote would end the
  // value early and a line break would end the header. The name a"b.jpg becomes ab.jpg. The same
  // name appears in the warnings.
  std::string name = file.filename().string();
  if (!util::unicode::is_valid_utf8(name)) return "frame.jpg";
  std::erase_if(name, [](char c) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would count as below
    // 0x20, so they would be erased without this cast.
    auto byte = static_cast<unsigned char>(c);
    return c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f;
  });
  return name.empty() ? "frame.jpg" : name;
}

// The picture file a node names, when it is a regular file inside the job folder.
std::optional<fs::path> picture_file(const fs::path& job_dir, std::string_view src) {
  auto path = util::resolve_inside(job_dir, src);
  if (!path) return std::nullopt;
  // With an error code the check does not throw; a missing or unreadable path just gives false.
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  return *path;
}

// A top-level picture whose file was read and decodes, ready to upload.
struct PictureToSend {
  // As written in the document; it becomes the key under which the renderer finds the uploaded
  // address.
  std::string src;
  fs::path file;
  std::string bytes;
  // Points into the document's content, which must stay alive and unchanged until the upload has
  // read "alt" and "caption" from it.
  const json* node = nullptr;
};

// What the site answered for one picture: the id can become the post's featured_media, the address
// replaces `src` in the HTML.
struct Upload {
  std::int64_t id = 0;
  std::string address;
};

std::expected<Upload, AppError> upload_picture(Site& site, PictureToSend picture) {
  // The body is the picture's raw bytes, and its name travels in the header. The bytes are moved
  // out while the name is read from another member, so the order in which the arguments are
  // evaluated does not matter.
  auto reply = site.send(
      "POST", "media", std::move(picture.bytes),
      {{"Content-Disposition", "attachment; filename=\"" + upload_name(picture.file) + "\""},
       {"Content-Type", "image/jpeg"}});
  if (!reply) return std::unexpected(reply.error());
  if (!success(*reply)) return std::unexpected(site.error(*reply));
  const ReplyValue body = site.answer(*reply);
  auto id = json_i64(json_at(body.value, {"id"}));
  if (!id) return std::unexpected(missing_in_reply("WordPress did not return an image id", body));
  // The address is text, so a left-out reply has none even when its id could be read. The upload
  // then fails here although the picture is already on the site.
  auto address = json_text(json_at(body.value, {"source_url"}));
  if (!address)
    return std::unexpected(missing_in_reply("WordPress did not return an image address", body));
  // The texts are a courtesy: whatever becomes of this request, the picture is there.
  (void)site.post_json(fmt::format("media/{}", *id),
                       {{"alt_text", string_attr(*picture.node, "alt")},
                        {"caption", string_attr(*picture.node, "caption")}});
  return Upload{*id, std::move(*address)};
}

struct Uploads {
  // std::less<> allows lookup by string_view without building a string.
  std::map<std::string, std::string, std::less<>> addresses;  // src -> uploaded address
  // Id of the first picture uploaded; empty when there was none.
  std::optional<std::int64_t> featured;
  std::vector<std::string> warnings;  // pictures left out, one sentence each
};

// Every top-level picture to upload, each `src` once, read and decoded
// before anything is sent, so a picture that is not one is left out with a
// warning instead of ending the publication half-way.
std::vector<PictureToSend> pictures_to_send(const json& document, const fs::path& job_dir,
                                            std::vector<std::string>& warnings) {
  std::vector<PictureToSend> pictures;
  std::set<std::string, std::less<>> seen;
  for (const json& node : node_content(document)) {
    // Only direct children of the document are looked at; a picture nested in another block is not
    // uploaded.
    if (block_kind(node) != BlockKind::video_frame) continue;
    std::string_view src = string_attr(node, "src");
    // These are skipped without a warning, as is a `src` that names no regular file. Warnings are
    // kept for files that exist but are no usable picture.
    if (src.empty() || seen.contains(src) || contains_dot_dot(src)) continue;
    auto file = picture_file(job_dir, src);
    if (!file) continue;
    // Marked before the file is read, so a broken picture used twice is read once and warned of
    // once.
    seen.emplace(src);
    auto bytes = util::read_file_bytes(*file);
    // Decoding serves only as a test; what is uploaded later is the file's own bytes.
    if (!bytes || !media::decode_picture(*bytes)) {
      warnings.push_back("The picture \"" + upload_name(*file) +
                         "\" could not be read as a picture and was left out.");
      continue;
    }
    pictures.push_back({std::string(src), std::move(*file), std::move(*bytes), &node});
  }
  return pictures;
}

std::expected<Uploads, AppError> upload_pictures(Site& site, const json& document,
                                                 const fs::path& job_dir) {
  Uploads uploads;
  // The whole list is built before the first pass of the loop, so every file has been checked
  // before any request. The reference lets each picture be moved out, which frees its bytes once
  // it is uploaded.
  for (PictureToSend& picture : pictures_to_send(document, job_dir, uploads.warnings)) {
    // Copied first, because the next line moves the picture away and the key is still needed after
    // the upload.
    std::string src = picture.src;
    auto upload = upload_picture(site, std::move(picture));
    if (!upload) return std::unexpected(upload.error());
    // Uploads follow document order, so this is the first usable picture: if the first of three
    // does not decode, the second is featured.
    if (!uploads.featured) uploads.featured = upload->id;
    uploads.addresses.emplace(std::move(src), std::move(upload->address));
  }
  return uploads;
}

// Tag ids for the first five keywords; a keyword whose tag cannot be made
// or found simply gets none.
std::vector<std::int64_t> tag_ids(Site& site, const std::vector<std::string>& keywords) {
  std::vector<std::int64_t> ids;
  // The limit counts keywords tried, not tags gained. With seven keywords of which two of the
  // first five fail, three ids result and the sixth is not tried.
  for (std::size_t i = 0; i < keywords.size() && i < kMaxTags; ++i) {
    auto reply = site.post_json("tags", {{"name", keywords[i]}});
    if (!reply) continue;
    // The status is not tested, because WordPress answers a tag name that already exists with an
    // error reply that carries the existing tag's id.
    const json body = site.answer(*reply).value;
    auto id = json_i64(json_at(body, {"id"}));
    // A new tag has its id at the top level; an existing one has it in data.term_id.
    if (!id) id = json_i64(json_at(body, {"data", "term_id"}));
    if (id) ids.push_back(*id);
  }
  return ids;
}

std::string date_gmt(std::int64_t seconds) {
  std::string text = format_iso_utc(seconds);
  // Needs format_iso_utc to end in exactly one zone character, since one character is removed
  // unseen.
  text.pop_back();  // the "Z": WordPress reads date_gmt without a zone
  return text;
}

// WordPress stores a title or an excerpt as HTML: plain text goes with
// "&", "<" and ">" escaped, so "Vectors<T>" keeps its "<T>" and no tag
// the model wrote becomes markup on the site.
std::string text_as_html(std::string_view text) {
  // One pass over the input, so the "&" of an escape just written is not escaped again. Going byte
  // by byte is fine for UTF-8, whose multi-byte characters contain no ASCII bytes.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

PublishResult publish_result(const WordPressSite& site, const ReplyValue& reply,
                             std::string_view sent_status, Uploads uploads) {
  const json& body = reply.value;
  PublishResult result;
  // The post exists by now, so missing values get defaults instead of an error. For a left-out
  // reply the id may still be read, while the link is "" and the status is the one sent.
  result.id = json_i64(json_at(body, {"id"})).value_or(0);
  result.link = json_text(json_at(body, {"link"})).value_or("");
  result.edit_link =
      fmt::format("{}/wp-admin/post.php?post={}&action=edit", site.base_url, result.id);
  result.status = json_text(json_at(body, {"status"})).value_or(std::string(sent_status));
  // The map has one entry per distinct `src`, so a picture shown twice counts once.
  result.images_uploaded = static_cast<std::uint32_t>(uploads.addresses.size());
  result.warnings = std::move(uploads.warnings);
  if (reply.left_out) result.warnings.emplace_back(kReplyLeftOut);
  return result;
}

// User information before the host, also where libcurl cannot parse the rest.
bool has_login(std::string_view url) {
  // When parsing fails, the part between "://" and the first "/", "?" or "#" is searched for "@".
  // "me:pw@host:x/a" is cut to "me:pw@host:x" and counts as a login; "host/@me" is cut to "host"
  // and does not.
  if (auto parsed = util::parse_url(url)) return parsed->user.has_value();
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string_view rest = url.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

// A missing status stays "" here; unlike publish_result, nothing falls back to the status that was
// sent.
WordPressPostState post_state(const ReplyValue& reply) {
  const json& body = reply.value;
  return WordPressPostState{.status = json_text(json_at(body, {"status"})).value_or(""),
                            .link = json_text(json_at(body, {"link"})).value_or("")};
}

}  // namespace

net::HttpLimits wordpress_http_limits() {
  return publish_http_limits(std::chrono::seconds(90), kReplyBound);
}

std::expected<std::string, AppError> normalize_wordpress_url(std::string_view typed) {
  std::string_view url = util::unicode::trim(typed);
  // Tested before the scheme, so an address with a login gets its own sentence whether it is http
  // or https. The endings are cut after the slashes, so "/wp-admin/" goes too; 9 and 8 are the
  // lengths of the two endings with their leading slash.
  if (has_login(url)) return std::unexpected(AppError::invalid_input(std::string(kLoginInAddress)));
  while (url.ends_with('/')) url.remove_suffix(1);
  while (url.ends_with("/wp-admin")) url.remove_suffix(9);
  while (url.ends_with("/wp-json")) url.remove_suffix(8);
  if (url.starts_with("https://")) return std::string(url);
  // Basic authentication only encodes the password and does not encrypt it, so plain http would
  // show it to the network.
  if (url.starts_with("http://")) {
    if (net::allows_plain_http(url)) return std::string(url);
    return std::unexpected(AppError::invalid_input(
        "Use https:// for your site address. Passwords must not be sent over plain http (only "
        "localhost sites are allowed)."));
  }
  return std::unexpected(AppError::invalid_input(
      "Enter the site address starting with https://, for example https://blog.example.com."));
}

std::string basic_auth_header(const WordPressSite& site) {
  // Works on a copy, so the stored form with its spaces stays as it is. User "ann" with "ab cd" is
  // sent as "ann:abcd" in Base64.
  std::string password = site.app_password;
  std::erase(password, ' ');
  return "Basic " + util::encode_base64(site.username + ":" + password);
}

AppError wordpress_error_message(std::uint16_t status, std::string_view body) {
  // The body is read as given, without the check for a repeated login that Site::error makes.
  return quoted_error(status, json_or_null(body));
}

std::expected<PublishResult, AppError> publish_wordpress_post(
    const WordPressSite& site, std::string_view title, const json& document,
    const writing::Seo& seo, const fs::path& job_dir, std::string_view status,
    std::optional<std::int64_t> date, const net::HttpLimits& limits) {
  Site wp(site, limits);
  // Comes first because both the HTML and featured_media need what the site answers. A failure
  // here returns before any tag or post is made.
  auto uploads = upload_pictures(wp, document, job_dir);
  if (!uploads) return std::unexpected(uploads.error());
  // Gives the renderer the uploaded address, or nothing for a picture that was skipped or left
  // out.
  std::string content = render_html(document, LevelOne::drop,
                                    [&](std::string_view src) -> std::optional<std::string> {
                                      auto it = uploads->addresses.find(src);
                                      if (it == uploads->addresses.end()) return std::nullopt;
                                      return it->second;
                                    });
  // A date overrides `status`: the post is then sent as "future" whatever the caller passed.
  const std::string sent_status = date ? "future" : std::string(status);
  // tag_ids sends its requests while this object is being built, so tags are made after the
  // uploads and before the post. If the post then fails, they stay on the site.
  json post = {{"title", text_as_html(title)},
               {"content", content},
               {"status", sent_status},
               {"excerpt", text_as_html(seo.meta_description)},
               {"tags", tag_ids(wp, seo.keywords)}};
  // Optional fields are omitted when unset, not sent empty; without a slug WordPress derives one
  // itself.
  if (date) post["date_gmt"] = date_gmt(*date);
  if (!seo.slug.empty()) post["slug"] = seo.slug;
  if (uploads->featured) post["featured_media"] = *uploads->featured;
  auto reply = wp.post_json("posts", post);
  if (!reply) return std::unexpected(reply.error());
  if (!success(*reply)) return std::unexpected(wp.error(*reply));
  // `uploads` is moved only now, as the rendering callback and featured_media read it before.
  return publish_result(site, wp.answer(*reply), sent_status, std::move(*uploads));
}

std::expected<std::string, AppError> test_wordpress_connection(const WordPressSite& site,
                                                               const net::HttpLimits& limits) {
  Site wp(site, limits);
  // users/me stands for the account that is logged in, so a 2xx shows that the login was accepted,
  // and a GET leaves the site unchanged.
  auto reply = wp.send("GET", "users/me?context=edit");
  if (!reply) return std::unexpected(reply.error());
  if (!success(*reply)) return std::unexpected(wp.error(*reply));
  // A reply without a readable name still counts as a working connection.
  return json_text(json_at(wp.answer(*reply).value, {"name"})).value_or(site.username);
}

std::expected<WordPressPostState, AppError> update_wordpress_post(const WordPressSite& site,
                                                                  std::int64_t post_id,
                                                                  std::string_view status,
                                                                  std::optional<std::int64_t> date,
                                                                  const net::HttpLimits& limits) {
  // Only the fields sent are changed on the post. `status` goes out as passed even with a date, so
  // a caller who schedules must pass "future" itself.
  json body = {{"status", status}};
  if (date) body["date_gmt"] = date_gmt(*date);
  Site wp(site, limits);
  auto reply = wp.post_json(fmt::format("posts/{}", post_id), body);
  if (!reply) return std::unexpected(reply.error());
  // Tested before success(), because wp.error() would read a 404 as a REST interface that was not
  // found.
  if (reply->status == 404)
    return std::unexpected(AppError::not_found("That post no longer exists on the site."));
  if (!success(*reply)) return std::unexpected(wp.error(*reply));
  return post_state(wp.answer(*reply));
}

std::expected<std::optional<WordPressPostState>, AppError> fetch_wordpress_post_status(
    const WordPressSite& site, std::int64_t post_id, const net::HttpLimits& limits) {
  Site wp(site, limits);
  auto reply = wp.send("GET", fmt::format("posts/{}?context=edit", post_id));
  if (!reply) return std::unexpected(reply.error());
  // An empty optional inside a successful result: the post is gone, which callers can tell from an
  // error, where the question got no usable answer.
  if (reply->status == 404) return std::optional<WordPressPostState>();
  if (!success(*reply)) return std::unexpected(wp.error(*reply));
  return post_state(wp.answer(*reply));
}

std::expected<WordPressSite, AppError> load_export_target(const PublishContext& ctx,
                                                          std::string_view target_id) {
  auto target = db::fetch_export_target(ctx.pool, target_id);
  if (!target) return std::unexpected(target.error());
  // Two layers are unwrapped in turn: a failed lookup gave the store's error above, while an empty
  // result means that there is no such row.
  if (!*target) return std::unexpected(AppError::not_found("That site is no longer connected."));
  auto password = ctx.secrets.get((*target)->id);
  if (!password) return std::unexpected(password.error());
  // Only an absent password is caught here; the store's own failure was returned before.
  if (!*password) {
    return std::unexpected(AppError::invalid_state(
        "The application password for this site is missing. Edit the site and paste it again."));
  }
  // The address is used as stored and is not normalized again.
  return WordPressSite{.base_url = (*target)->base_url,
                       .username = (*target)->username,
                       .app_password = std::move(**password)};
}

}  // namespace quillory::exports
