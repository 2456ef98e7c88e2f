/*
 * Saves an article as pictures, as Markdown with front matter, or as HTML text. named_pictures
 * gives each picture a numbered file name, and both the files on disk and the links in the text
 * are built from that one list, so they agree. For Markdown, layout_places picks the paths and
 * link prefix, markdown_body renders and protects the text for the site generator, and
 * save_markdown_files writes the pictures before the text. File and folder names come from the
 * article's slug through the export name functions.
 */
#include "export/article_files.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>

#include "export/html.hpp"
#include "export/markdown.hpp"
#include "util/fsio.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultName = "article";

// The first entry is also what markdown_layout_name falls back to.
constexpr std::array<std::pair<MarkdownLayout, std::string_view>, 4> kLayoutNames{{
    {MarkdownLayout::plain, "plain"},
    {MarkdownLayout::hugo_bundle, "hugo_bundle"},
    {MarkdownLayout::hugo_multilingual, "hugo_multilingual"},
    {MarkdownLayout::jekyll_post, "jekyll_post"},
}};

std::expected<void, AppError> make_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that already exists is no error, so an export can go into the same place again.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));
  return {};
}

// "{name}-01.jpg": at least two digits, the picture's own extension when
// it has one that is valid text.
std::string numbered_file_name(std::string_view name, std::size_t number,
                               const std::string& picture_name) {
  // "photo.png" gives ".png"; a name without a dot gives nothing and "photo." gives a lone ".",
  // and both of these end up as jpg.
  std::string extension = fs::path(picture_name).extension().string();
  if (extension.size() > 1 && util::unicode::is_valid_utf8(extension)) {
    // The dot goes because the format string below brings its own: name "intro", number 3 and
    // "photo.png" make "intro-03.png".
    extension.erase(0, 1);
  } else {
    extension = "jpg";
  }
  return fmt::format("{}-{:02}.{}", name, number, extension);
}

// Without pictures no folder is made. The first failure ends the loop, and the pictures written
// before it stay on disk.
std::expected<void, AppError> write_pictures(const fs::path& folder,
                                             const std::vector<NamedPicture>& pictures) {
  if (pictures.empty()) return {};
  if (auto made = make_folder(folder); !made) return made;
  for (const NamedPicture& named : pictures) {
    if (auto written = util::write_file_atomic(folder / named.file_name, named.picture.data);
        !written) {
      return written;
    }
  }
  return {};
}

// An empty list gives an empty text, so the front matter then reads "keywords: []".
std::string quote_all(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += ", ";
    out += quote_front_matter_value(value);
  }
  return out;
}

// Where one layout puts the Markdown file and its pictures, and the prefix
// of its picture links.
struct LayoutPlaces {
  fs::path markdown_file;
  fs::path picture_folder;
  std::string link_prefix;
};

// `md` may keep non-ASCII letters of the slug, while `name`, used in picture folders and links, is
// plain ASCII. With the slug "intro", the plain layout gives "intro.md", the folder "images/intro"
// and the prefix "images/intro/". The Hugo layouts keep pictures beside the page, hence their
// empty prefix.
LayoutPlaces layout_places(const ArticleForExport& article, const fs::path& chosen,
                           MarkdownLayout layout, const LocalMoment& moment) {
  const std::string md = markdown_export_name(article.seo.slug);
  const std::string name = ascii_export_name(article.seo.slug);
  switch (layout) {
    case MarkdownLayout::hugo_bundle: return {chosen / md / "index.md", chosen / md, ""};
    case MarkdownLayout::hugo_multilingual: {
      const std::string language = ascii_export_name(article.language);
      // The empty language is tested on its own because ascii_export_name would turn it into
      // "article" and the file into "index.article.md".
      const std::string file =
          article.language.empty() ? "index.md" : fmt::format("index.{}.md", language);
      return {chosen / md / file, chosen / md, ""};
    }
    case MarkdownLayout::jekyll_post: {
      // The first ten characters are the year, month and day in the moment's own offset, so the
      // file name and the front matter carry the same day.
      const std::string day = format_rfc3339_local(moment).substr(0, 10);
      return {chosen / "_posts" / fmt::format("{}-{}.md", day, md),
              chosen / "assets" / "images" / name, "/assets/images/" + name + "/"};
    }
    case MarkdownLayout::plain: break;
  }
  return {chosen / (md + ".md"), chosen / "images" / name, "images/" + name + "/"};
}

// A Jekyll link through the site's base URL, which the raw text around it
// leaves to Liquid.
std::string jekyll_link(std::string_view path) {
  // Doubled braces print as single ones. The link closes the raw block and opens it again, so it
  // works only inside the block that jekyll_body puts around the text.
  return fmt::format("{{%endraw%}}{{{{'{}'|relative_url}}}}{{%raw%}}", path);
}

// The body as Liquid shows it unchanged: raw text, with every "{%" that is
// not one of the picture links written as a Liquid string, so no text of
// the article can end the raw block.
std::string jekyll_body(const std::string& body, const std::vector<std::string>& links) {
  std::string out = "{%raw%}";
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t tag = body.find("{%", at);
    if (tag == std::string::npos) break;
    out.append(body, at, tag - at);
    const std::string_view rest = std::string_view(body).substr(tag);
    const auto link = std::ranges::find_if(
        links, [&](const std::string& candidate) { return rest.starts_with(candidate); });
    if (link != links.end()) {
      out += *link;
      // The whole link is stepped over because it holds a second "{%", the one that reopens the
      // raw block; that one must not be rewritten.
      at = tag + link->size();
    } else {
      out += "{%endraw%}{{'{%'}}{%raw%}";
      // Only the two characters are consumed; the text after them is copied in the next round. "a
      // {% b" becomes "{%raw%}a {%endraw%}{{'{%'}}{%raw%} b{%endraw%}".
      at = tag + 2;
    }
  }
  if (at < body.size()) out.append(body, at);
  return out + "{%endraw%}";
}

// Hugo reads "{{<" and "{{%" anywhere in a page as a shortcode and stops
// the build at one it does not know. A whole one is written in Hugo's
// comment form, which it shows as it is; a lone opening gets its second
// brace as an entity (shown as "{", except inside a code span).
std::string hugo_body(std::string body) {
  // The shortest match ends at the first closing mark, so two shortcodes on a line are wrapped one
  // by one. The dot does not match a line feed, so an opening whose end is on a later line is left
  // to the loop below.
  RE2::GlobalReplace(&body, R"(\{\{<(.*?)>\}\})", R"({{</*\1*/>}})");
  RE2::GlobalReplace(&body, R"(\{\{%(.*?)%\}\})", R"({{%/*\1*/%}})");
  for (std::size_t at = body.find("{{"); at != std::string::npos; at = body.find("{{", at + 1)) {
    const std::string_view rest = std::string_view(body).substr(at + 2);
    if ((rest.starts_with('<') || rest.starts_with('%')) && rest.substr(1, 2) != "/*") {
      body.replace(at + 1, 1, "&#123;");
    }
  }
  return body;
}

std::string markdown_body(const ArticleForExport& article, const std::vector<NamedPicture>& named,
                          MarkdownLayout layout, const std::string& link_prefix) {
  if (layout != MarkdownLayout::jekyll_post) {
    std::string body = render_markdown(article.document, LevelOne::drop,
                                       named_picture_address(named, link_prefix));
    return layout == MarkdownLayout::plain ? body : hugo_body(std::move(body));
  }
  // Each link is needed twice: by picture source for the renderer, and in a list by which
  // jekyll_body tells these links from tags in the article's text.
  std::map<std::string, std::string, std::less<>> links;
  std::vector<std::string> written;
  for (const NamedPicture& picture : named) {
    std::string link = jekyll_link(link_prefix + picture.file_name);
    // Copied here before the map takes the string by move.
    written.push_back(link);
    links.emplace(picture.picture.src, std::move(link));
  }
  const std::string body =
      render_markdown(article.document, LevelOne::drop,
                      [&links](std::string_view src) -> std::optional<std::string> {
                        const auto it = links.find(src);
                        if (it == links.end()) return std::nullopt;
                        return it->second;
                      });
  // The links are compared character by character, so one that the renderer altered would be
  // treated as article text.
  return jekyll_body(body, written);
}

}  // namespace

std::string pdf_export_name(std::string_view slug) {
  return slug.empty() ? std::string(kDefaultName) : std::string(slug);
}

// Other characters are dropped, not replaced: "café-1" becomes "caf-1", and a slug with no ASCII
// letter, digit or hyphen becomes "article".
std::string ascii_export_name(std::string_view slug) {
  std::string name;
  for (char c : slug) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      name += c;
    }
  }
  return name.empty() ? std::string(kDefaultName) : name;
}

std::string markdown_export_name(std::string_view slug) {
  // The explicit length 4 keeps the zero byte in the set; without it the view would end before
  // that byte. "a/b" fails the test and becomes "ab", ".." becomes "article", and "über" is kept.
  const bool one_component = !slug.empty() && slug != "." && slug != ".." &&
                             slug.find_first_of(std::string_view("/\\:\0", 4)) == slug.npos;
  return one_component ? std::string(slug) : ascii_export_name(slug);
}

std::vector<NamedPicture> named_pictures(const ArticleForExport& article) {
  const std::string name = ascii_export_name(article.seo.slug);
  std::vector<NamedPicture> named;
  for (ArticleImage& picture : collect_article_images(article.document, article.job_dir)) {
    // Numbers start at 1 and follow the order of collection. The file name is made before the
    // picture is moved away.
    std::string file = numbered_file_name(name, named.size() + 1, picture.name);
    named.push_back({std::move(picture), std::move(file)});
  }
  return named;
}

ImageAddress named_picture_address(const std::vector<NamedPicture>& pictures, std::string prefix) {
  std::map<std::string, std::string, std::less<>> addresses;
  for (const NamedPicture& named : pictures) {
    addresses.emplace(named.picture.src, prefix + named.file_name);
  }
  // The function owns its map, so it stays usable after `pictures` is gone; article_html passes a
  // temporary list and depends on this. A source not in the map gives no address.
  return [addresses = std::move(addresses)](std::string_view src) -> std::optional<std::string> {
    const auto it = addresses.find(src);
    if (it == addresses.end()) return std::nullopt;
    return it->second;
  };
}

std::expected<fs::path, AppError> save_pictures(const ArticleForExport& article,
                                                const fs::path& chosen) {
  const auto named = named_pictures(article);
  // Tested before any path is touched, so an article without pictures leaves no empty folder.
  if (named.empty()) {
    return std::unexpected(AppError::invalid_input("This article has no pictures to save."));
  }
  const fs::path folder = chosen / (ascii_export_name(article.seo.slug) + "-images");
  if (auto written = write_pictures(folder, named); !written) {
    return std::unexpected(written.error());
  }
  return folder;
}

std::string_view markdown_layout_name(MarkdownLayout layout) {
  for (const auto& [value, name] : kLayoutNames) {
    if (value == layout) return name;
  }
  return kLayoutNames[0].second;
}

// The comparison is exact, case included; an unknown name gives none instead of the plain layout.
std::optional<MarkdownLayout> markdown_layout_from_name(std::string_view name) {
  for (const auto& [value, known] : kLayoutNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

LocalMoment local_moment(std::int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // A time that cannot be broken down into local fields keeps its seconds and is treated as UTC.
  if (localtime_r(&time, &local) == nullptr) return {unix_seconds, 0};
  return {unix_seconds, static_cast<std::int32_t>(local.tm_gmtoff)};
}

std::string format_rfc3339_local(const LocalMoment& moment) {
  // The offset is added first and the sum read as UTC, so the result depends on the moment alone
  // and not on the process's time zone.
  const auto shifted = static_cast<std::time_t>(moment.unix_seconds + moment.utc_offset_seconds);
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  const std::int32_t offset = moment.utc_offset_seconds;
  // The sign is taken off before dividing, as negative hours and minutes would each print their
  // own minus. An offset of -12600 seconds gives 210 minutes and prints as "-03:30".
  const std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", fields.tm_year + 1900,
                     fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                     fields.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string markdown_front_matter(const ArticleForExport& article, std::string_view slug,
                                  const LocalMoment& moment) {
  // Either empty or a whole line with its own line feed, so a left-to-right article gets no blank
  // line in its front matter.
  std::string direction;
  if (is_right_to_left_language(article.language)) {
    direction = "dir: " + quote_front_matter_value("rtl") + "\n";
  }
  return fmt::format(
      "---\ntitle: {}\ndescription: {}\nslug: {}\ndate: {}\nlanguage: {}\nlang: {}\n{}"
      "keywords: [{}]\ndraft: false\n---\n\n",
      quote_front_matter_value(article.title),
      quote_front_matter_value(article.seo.meta_description), quote_front_matter_value(slug),
      quote_front_matter_value(format_rfc3339_local(moment)),
      quote_front_matter_value(article.language), quote_front_matter_value(article.language),
      direction, quote_all(article.seo.keywords));
}

std::expected<fs::path, AppError> save_markdown_files(const ArticleForExport& article,
                                                      const fs::path& chosen, MarkdownLayout layout,
                                                      const LocalMoment& moment) {
  const LayoutPlaces places = layout_places(article, chosen, layout, moment);
  const auto named = named_pictures(article);
  // Pictures go first, so a failure here ends the export before the Markdown file that links to
  // them is written.
  if (auto written = write_pictures(places.picture_folder, named); !written) {
    return std::unexpected(written.error());
  }
  // Still needed after the pictures: an article without any has made no folder yet, and the plain
  // and Jekyll layouts keep the text in another one.
  if (auto made = make_folder(places.markdown_file.parent_path()); !made) {
    return std::unexpected(made.error());
  }
  // The slug goes through the same function as in layout_places, so it matches the name used in
  // the path.
  const std::string text =
      markdown_front_matter(article, markdown_export_name(article.seo.slug), moment) +
      markdown_body(article, named, layout, places.link_prefix) + "\n";
  if (auto written = util::write_file_atomic(places.markdown_file, text); !written) {
    return std::unexpected(written.error());
  }
  return places.markdown_file;
}

std::string article_html(const ArticleForExport& article, EmbedPictures embed) {
  // Without embedding, the addresses are bare file names, the ones save_pictures uses, so they
  // resolve only when the page lies in the same folder as the pictures.
  const ImageAddress address = embed == EmbedPictures::yes
                                   ? embedded_picture_address(article.job_dir)
                                   : named_picture_address(named_pictures(article), "");
  const std::string fragment = render_html(article.document, LevelOne::keep, address);
  return article_element_html(fragment, article.language);
}

}  // namespace quillory::exports
