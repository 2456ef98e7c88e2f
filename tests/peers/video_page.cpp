/*
 * Serves a small site with one video page, its media files, a page without video and a forbidden
 * page. The constructor registers a handler for each path, and the media handlers pass their bytes
 * through byte_range_reply(), which gives the whole file or one range of it. The site does not
 * change after construction.
 */
#include "peers/video_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace quillory::peers {
namespace {

// Filled in by fmt, so any literal brace added to this text must be doubled.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html>
<head><title>{title}</title><meta property="og:title" content="{title}"></head>
<body>
<video controls width="320" height="240">
  <source src="/media/loopback-talk.mp4" type="video/mp4" width="320" height="240">
  <track kind="subtitles" srclang="en" label="English" src="/media/loopback-talk.en.vtt">
</video>
</body>
</html>
)";

// Accepts decimal digits only, and the whole text must be used up: "", "-1", "12x" and a number
// too large for size_t all fail.
bool read_size(std::string_view text, size_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

Reply byte_range_reply(const std::string& bytes, std::string content_type,
                       const RecordedRequest& request) {
  Reply reply;
  reply.headers = {{"Content-Type", content_type}, {"Accept-Ranges", "bytes"}};
  auto range = request.header("Range");
  // Without a Range header, or with a unit other than bytes, the whole file is sent.
  if (!range || !range->starts_with("bytes=")) {
    reply.body = bytes;
    return reply;
  }
  // "bytes=first-" or "bytes=first-last"; anything else is refused.
  std::string_view range_text = std::string_view(*range).substr(6);
  size_t dash = range_text.find('-');
  size_t first = 0;
  // Stands for an open end such as "bytes=5-"; it is one past the last byte and is cut back below.
  size_t last = bytes.size();
  // A suffix range such as "bytes=-500" has no first number, and in a list such as "0-9,20-29" the
  // second number has text left over, so both are refused.
  bool readable = dash != std::string_view::npos && read_size(range_text.substr(0, dash), first) &&
                  (dash + 1 == range_text.size() || read_size(range_text.substr(dash + 1), last));
  // For an empty file every first position is outside, so `bytes.size() - 1` below is never
  // reached with a size of 0.
  if (!readable || first >= bytes.size() || last < first) {
    return Reply{.status = 416,
                 .headers = {{"Content-Range", fmt::format("bytes */{}", bytes.size())}}};
  }
  // A last position beyond the file is cut, not refused. With 1000 bytes, "bytes=900-2000" gives
  // end 999, the header "bytes 900-999/1000" and 100 bytes.
  size_t end = std::min(last, bytes.size() - 1);
  reply.status = 206;
  reply.headers.emplace_back("Content-Range",
                             fmt::format("bytes {}-{}/{}", first, end, bytes.size()));
  reply.body = bytes.substr(first, end - first + 1);
  return reply;
}

VideoPageServer::VideoPageServer(std::string video_bytes, std::string captions_vtt) {
  // Shared because the handlers outlive this constructor and may be copied; a copy then costs a
  // pointer, not the whole video.
  auto video = std::make_shared<const std::string>(std::move(video_bytes));
  auto captions = std::make_shared<const std::string>(std::move(captions_vtt));
  std::string page = fmt::format(fmt::runtime(kPage), fmt::arg("title", kVideoPageTitle));
  server_.on({"", "/watch/loopback-talk"}, [page](const RecordedRequest&) {
    return Reply::text(200, page, "text/html; charset=utf-8");
  });
  server_.on({"", "/media/loopback-talk.mp4"}, [video](const RecordedRequest& request) {
    return byte_range_reply(*video, "video/mp4", request);
  });
  server_.on({"", "/media/loopback-talk.en.vtt"}, [captions](const RecordedRequest& request) {
    return byte_range_reply(*captions, "text/vtt; charset=utf-8", request);
  });
  server_.on({"", "/about"}, [](const RecordedRequest&) {
    return Reply::text(200,
                       "<!DOCTYPE html><html><head><title>About</title></head>"
                       "<body><p>No video here.</p></body></html>",
                       "text/html; charset=utf-8");
  });
  server_.on({"", "/watch/members"}, [](const RecordedRequest&) {
    return Reply::text(403, "<html><body>Members only</body></html>", "text/html");
  });
}

}  // namespace quillory::peers
