// The JSON body a custom website receives: the sixteen field values of one
// article, and the target's mappings that place them under the website's
// own names. Also the UTC time text every publishing path writes.
//
// Every object built here keeps its keys in ascending byte order (the
// generic JSON value does, and util::write_json writes it so). Nothing
// fails: an unknown `from` is skipped, a path meeting an earlier one
// replaces it. Pure apart from one read of the clock per
// website_field_values call; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/website_config.hpp"
#include "export/website_images.hpp"
#include "util/clock.hpp"
#include "writing/article.hpp"

namespace quillory::exports {

// The article as the caller gathered it (stored row, article file, job).
struct WebsiteArticle {
  std::vector<writing::FaqItem> faq;
  std::string title;
  std::string language;
  nlohmann::json document;  // the stored editor document
  writing::Seo seo;
  std::string status;  // "draft" or "publish", as the caller decides
  std::int64_t word_count = 0;
  std::optional<std::string> source_url;  // the job's link; null in the body when none
};

// Which pictures the renderings show: every one the document holds (the
// site is sent none and finds them itself), or only those in `pictures`,
// so one that could not be read is no dead link on the site.
enum class PictureLinks { every_picture, sent_pictures };

// Every name of kWebsiteFields with its value: both renderings (made once,
// level-1 headings left out, pictures under their file names as `links`
// says), the time now, meta_title falling back to the title,
// reading_minutes the words per 220 rounded up, and the picture items
// (bytes inside when `inline_data`).
nlohmann::json website_field_values(const WebsiteArticle& article,
                                    std::span<const ArticleImage> pictures, InlineData inline_data,
                                    const util::Clock& clock,
                                    PictureLinks links = PictureLinks::every_picture);

// The body: each mapping in order copies its value to the dotted path `to`
// (empty pieces kept, non-objects on the way replaced, the later mapping
// wins); "images" is skipped when the picture mode is "none".
nlohmann::json map_website_fields(const nlohmann::json& values, const WebsiteConfig& config);

// Unix seconds as "YYYY-MM-DDTHH:MM:SSZ" in UTC, proleptic Gregorian; days
// are counted by floor division, so times before 1970 work too.
std::string format_iso_utc(std::int64_t seconds);

}  // namespace quillory::exports
