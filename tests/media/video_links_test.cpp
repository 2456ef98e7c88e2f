/*
 * Checks the two directions of video links: building search and own-video pages for known sites,
 * and deciding whether pasted or clipboard text is a link to a video. Search queries are trimmed,
 * collapsed and measured before they are encoded for the site. Recognition looks at the shape of
 * the text first, then at rules for the host and path, and returns the link unchanged or nothing.
 * The clipboard function applies the same recognition to whatever the scripted clipboard returns,
 * and a failed read counts as no link.
 */
#include "media/video_links.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "support/scripted_clipboard.hpp"

namespace quillory::media {
namespace video_links_test {

// Runs of white space collapse to one space before encoding. In a query string a space becomes +
// and & becomes %26, since a bare & would start a new parameter. Dailymotion puts the query in the
// path, so a space becomes %20 and / becomes %2F, while & + = stay as they are. Non-ASCII text is
// encoded byte by byte: é is %C3%A9.
TEST(VideoSearchUrl, PlatformTable) {
  struct Case {
    SearchPlatform platform;
    std::string_view query;
    std::string_view url;
  };
  for (const auto& c : std::to_array<Case>({
           {SearchPlatform::youtube, "  cats   and\tdogs ",
            "https://www.youtube.com/results?search_query=cats+and+dogs"},
           {SearchPlatform::vimeo, "R&B", "https://vimeo.com/search?q=R%26B"},
           {SearchPlatform::dailymotion, "a/b c",
            "https://www.dailymotion.com/search/a%2Fb%20c/videos"},
           {SearchPlatform::dailymotion, "50% \"#?{}<>`é&+=",
            "https://www.dailymotion.com/search/50%25%20%22%23%3F%7B%7D%3C%3E%60%C3%A9&+=/videos"},
           {SearchPlatform::x, "cats", "https://x.com/search?q=cats&f=video"},
           {SearchPlatform::tiktok, "how-to *x*_1.0",
            "https://www.tiktok.com/search/video?q=how-to+*x*_1.0"},
           {SearchPlatform::facebook, "cats", "https://www.facebook.com/watch/search/?q=cats"},
           {SearchPlatform::google, "café/~!",
            "https://www.google.com/search?q=caf%C3%A9%2F%7E%21&tbm=vid"},
       })) {
    SCOPED_TRACE(c.query);
    auto url = video_search_url(c.platform, c.query);
    ASSERT_TRUE(url) << url.error().text();
    EXPECT_EQ(*url, c.url);
  }
}

// The ideographic space U+3000 counts as white space too, so this query is empty after trimming.
TEST(VideoSearchUrl, EmptyAndLongQueries) {
  EXPECT_EQ(video_search_url(SearchPlatform::youtube, " \t\u3000\n").error(),
            AppError::invalid_input("Type what you want to find a video about."));
  // Characters, not bytes, are counted, after white space is collapsed.
  std::string at_limit;
  // 200 characters but 400 bytes, so a limit that counted bytes would refuse it. The spaces around
  // it below do not count, and one more character is too many.
  for (int i = 0; i < 200; ++i) at_limit += "é";
  EXPECT_TRUE(video_search_url(SearchPlatform::google, "  " + at_limit + "  "));
  EXPECT_EQ(video_search_url(SearchPlatform::google, at_limit + "x").error(),
            AppError::invalid_input("That search is too long."));
}

TEST(OwnVideoPage, Sites) {
  EXPECT_EQ(own_video_page_url(OwnVideoSite::youtube), "https://studio.youtube.com/");
  EXPECT_EQ(own_video_page_url(OwnVideoSite::vimeo), "https://vimeo.com/manage/videos");
  EXPECT_EQ(own_video_page_url(OwnVideoSite::loom), "https://www.loom.com/looms/videos");
}

TEST(VideoLinkFromText, HostRules) {
  struct Case {
    std::string_view link;
    bool accepted;
  };
  for (const auto& c : std::to_array<Case>({
           {"https://www.youtube.com/watch?v=abc&t=5#frag", true},
           {"https://m.youtube.com/watch?feature=x&v=abc", true},
           {"https://www.www.m.YouTube.com/watch?v=abc", true},
           {"https://music.youtube.com/watch?v=abc", true},
           {"https://www.youtube.com/watch", false},
           {"https://www.youtube.com/watch?v=", false},
           {"https://www.youtube.com/watch?v&x=1", false},
           {"https://youtube.com/watch?%76=abc", true},
           {"https://youtube.com/watch?x=1&v=a+b", true},
           {"https://youtube.com/watch?v=%20", true},
           {"https://youtube.com/watch?V=1&vv=2&v=", false},
           {"https://youtube.com/watch#v=1", false},
           {"https://youtube.com/shorts/abc", true},
           {"https://youtube.com/shorts", false},
           {"https://youtube.com/embed/", true},
           {"https://youtube.com/live/xyz", true},
           {"https://youtube.com/Watch?v=abc", false},
           {"https://youtube.com/clip.mp4", false},
           {"https://youtu.be/abc", true},
           {"https://youtu.be/", true},
           {"https://youtu.be", true},
           {"https://youtu.be/abc/", false},
           {"https://fb.watch/xyz", true},
           {"https://dai.ly/x8", true},
           {"https://www.loom.com/share/abc", true},
           {"https://loom.com/embed/abc", true},
           {"https://loom.com/share", false},
           {"https://x.com/user/status/123", true},
           {"https://twitter.com/user/status/123", true},
           {"https://x.com/user/likes/123", false},
           {"https://vimeo.com/12345", true},
           {"https://vimeo.com/1234", false},
           {"https://vimeo.com/channels/staff/abc", false},
           {"https://vimeo.com/groups/a/video/12", true},
           {"https://www.twitch.tv/videos/99", true},
           {"https://www.twitch.tv/somebody", false},
           {"https://www.tiktok.com/@who/video/123", true},
           {"https://www.tiktok.com/@who/photo/123", false},
           {"https://www.facebook.com/watch?v=1", true},
           {"https://www.facebook.com/watch/?v=1", true},
           {"https://www.facebook.com/watch?x=1", false},
           {"https://www.facebook.com/page/videos/123", true},
           {"https://www.facebook.com/reel/1", true},
           {"https://www.facebook.com/page/posts/1", false},
           {"https://www.dailymotion.com/video/x8", true},
           {"https://www.dailymotion.com/video", false},
           {"https://cdn.example.org/media/clip.MP4?sig=1", true},
           {"http://example.org/a/b.webm", true},
           {"https://example.org/a/b.mkv/", false},
           {"https://example.org/a/page.html", false},
       })) {
    SCOPED_TRACE(c.link);
    auto got = video_link_from_text(c.link);
    EXPECT_EQ(got.has_value(), c.accepted);
    if (got) {
      // An accepted link comes back exactly as given, with its upper-case letters, query and
      // fragment.
      EXPECT_EQ(*got, c.link);
    }
  }
}

// White space around the link is removed, including line breaks, so text copied with its line end
// still works.
TEST(VideoLinkFromText, TextShape) {
  EXPECT_EQ(video_link_from_text(" \r\n https://youtu.be/abc\t\n"), "https://youtu.be/abc");
  // 20 characters of scheme and host, 376 letters and 4 for the extension make 400, a length that
  // is still accepted.
  std::string long_link = "https://example.org/" + std::string(376, 'a') + ".mp4";
  ASSERT_EQ(long_link.size(), 400u);
  EXPECT_EQ(video_link_from_text(long_link), long_link);
  EXPECT_FALSE(video_link_from_text(long_link + "4"));
  // The raw text is measured before trimming.
  EXPECT_TRUE(video_link_from_text(std::string(1980, ' ') + "https://youtu.be/a"));
  // The link is 18 characters, so the text above has 1998 and passes, while this one has 2001 and
  // is refused although the link in it is just as short.
  EXPECT_FALSE(video_link_from_text(std::string(1983, ' ') + "https://youtu.be/a"));
  // The scheme must be lower case, unlike the host, and must be present. White space inside the
  // link refuses it, the no-break space included, and so does an empty host.
  for (std::string_view text :
       {"", "  \n", "HTTPS://youtu.be/abc", "ftp://example.org/a.mp4", "https://youtu.be/a b",
        "https://youtu.be/a\u00a0b", "youtu.be/abc", "https://", "https:///a.mp4"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(video_link_from_text(text));
  }
}

// The script goes through the results a read can have: success without text, success with text and
// failure. Its initial state is success without text.
TEST(ClipboardVideoLink, ReadsTheClipboard) {
  quillory::testing::ScriptedClipboard clipboard;
  EXPECT_FALSE(clipboard_video_link(clipboard));
  clipboard.next = std::optional<std::string>("https://vimeo.com/123456\n");
  EXPECT_EQ(clipboard_video_link(clipboard), "https://vimeo.com/123456");
  clipboard.next = std::optional<std::string>("not a link");
  EXPECT_FALSE(clipboard_video_link(clipboard));
  // A clipboard that cannot be read is treated like one without a link, and the error is not
  // passed on.
  clipboard.next = std::unexpected(AppError::internal("no display"));
  EXPECT_FALSE(clipboard_video_link(clipboard));
  // Four calls and four reads: each call reads the clipboard once, even when the read fails.
  EXPECT_EQ(clipboard.reads, 4);
}

// At least five characters, all ASCII digits; leading zeros are fine. The last case has five
// Arabic-Indic digits, ten bytes in UTF-8, so it is refused for its characters and not for its
// length.
TEST(VideoLinkHelpers, NumericId) {
  EXPECT_TRUE(is_numeric_id("12345"));
  EXPECT_TRUE(is_numeric_id("000000000000"));
  EXPECT_FALSE(is_numeric_id("1234"));
  EXPECT_FALSE(is_numeric_id("12345a"));
  EXPECT_FALSE(is_numeric_id("١٢٣٤٥"));
}

}  // namespace video_links_test
}  // namespace quillory::media
