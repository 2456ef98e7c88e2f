// Shortcuts before a job exists: the search pages of the video platforms,
// the pages where users manage their own uploads, and whether a copied
// text is a link to one video.
//
// Every address built here is https on the platform's public web host. A
// copied link is recognised by its host and path segments (compared
// exactly, in their percent-encoded form); a link on a host we know must
// fit that platform's video page shape, a link elsewhere must name a video
// file. An accepted link is returned exactly as copied, trimmed of white
// space. Pure functions, except clipboard_video_link, which blocks on the
// clipboard; any thread but the main one.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/clipboard.hpp"
#include "util/json_codec.hpp"

namespace quillory::media {

enum class SearchPlatform { youtube, vimeo, dailymotion, x, tiktok, facebook, google };
enum class OwnVideoSite { youtube, vimeo, loom };

inline constexpr size_t kMaxSearchChars = 200;

// The platform's search page for the query, its white space runs made one
// space. Kind invalid_input with the sentence "Type what you want to find a
// video about." for an empty query and "That search is too long." for more
// than 200 characters.
std::expected<std::string, AppError> video_search_url(SearchPlatform platform,
                                                      std::string_view query);

// The page where the user manages their own uploaded videos on the site.
std::string own_video_page_url(OwnVideoSite site);

// The trimmed text when it is a link to one video, else none.
std::optional<std::string> video_link_from_text(std::string_view text);

// The clipboard's text when it is a link to one video; none when it is
// not, holds no text, or cannot be read. Blocks on the clipboard.
std::optional<std::string> clipboard_video_link(platform::Clipboard& clipboard);

// Only ASCII digits, at least five of them.
bool is_numeric_id(std::string_view text);

}  // namespace quillory::media

namespace quillory::util::json {

template <>
struct EnumNames<media::SearchPlatform> {
  static constexpr std::string_view name = "SearchPlatform";
  static constexpr std::array<std::string_view, 7> docs = {
      "", "", "", "", "", "", " Google's video results: covers every other site."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 7> names = {
      "youtube", "vimeo", "dailymotion", "x", "tiktok", "facebook", "google"};
};
template <>
struct EnumNames<media::OwnVideoSite> {
  static constexpr std::string_view name = "OwnVideoSite";
  static constexpr std::string_view doc =
      " Where a person downloads their own video, per platform. Fixed addresses, chosen by name "
      "(the UI never sends an address).";
  static constexpr std::array<std::string_view, 3> docs = {
      " YouTube Studio: Content → the video's ⋮ menu → Download.",
      " Vimeo's video manager: the video → Download (when the owner allows it).",
      " Loom's library: the video's ⋮ menu → Download."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"youtube", "vimeo", "loom"};
};

}  // namespace quillory::util::json
