/*
 * Turns one article into the JSON body of a request, in two steps. website_field_values computes a
 * value for each field name, whether or not a mapping wants it, and map_website_fields then copies
 * the chosen ones to their dotted paths. format_iso_utc does its calendar arithmetic on integers
 * alone, so no time zone setting affects it.
 */
#include "export/website_fields.hpp"

#include <fmt/format.h>

#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/pictures.hpp"

namespace quillory::exports {
namespace {

using nlohmann::json;

constexpr std::int64_t kWordsPerMinute = 220;

std::int64_t reading_minutes(std::int64_t words) {
  if (words <= 0) return words / kWordsPerMinute;  // truncation rounds a negative count up
  // Subtracting first rounds up without the overflow that adding 219 to a huge count could cause:
  // 220 words give 219 / 220 + 1 = 1, and 221 give 2.
  return (words - 1) / kWordsPerMinute + 1;
}

json faq_objects(const std::vector<writing::FaqItem>& faq) {
  json items = json::array();
  for (const auto& item : faq)
    items.push_back({{"answer", item.answer}, {"question", item.question}});
  return items;
}

// The pieces of a dotted path; "a..b" and ".a" keep their empty keys.
std::vector<std::string> path_keys(std::string_view to) {
  std::vector<std::string> keys;
  for (;;) {
    auto dot = to.find('.');
    // Without a dot this takes the whole rest, so even an empty path yields one (empty) key.
    // map_website_fields depends on that when it calls keys.back().
    keys.emplace_back(to.substr(0, dot));
    if (dot == std::string_view::npos) return keys;
    to.remove_prefix(dot + 1);
  }
}

}  // namespace

json website_field_values(const WebsiteArticle& article, std::span<const ArticleImage> pictures,
                          InlineData inline_data, const util::Clock& clock, PictureLinks links) {
  ImageAddress address = file_name_picture_address;
  if (links == PictureLinks::sent_pictures) {
    address = [pictures](std::string_view src) -> std::optional<std::string> {
      for (const ArticleImage& picture : pictures) {
        if (picture.src == src) return file_name_picture_address(src);
      }
      return std::nullopt;
    };
  }
  const writing::Seo& seo = article.seo;
  json values = {
      {"title", article.title},
      {"slug", seo.slug},
      {"excerpt", seo.meta_description},
      {"meta_title", seo.meta_title.empty() ? article.title : seo.meta_title},
      {"meta_description", seo.meta_description},
      {"keywords", seo.keywords},
      {"language", article.language},
      {"content_html", render_html(article.document, LevelOne::drop, address)},
      {"content_markdown", render_markdown(article.document, LevelOne::drop, address)},
      {"status", article.status},
      {"published_at", format_iso_utc(util::now_secs(clock))},
      {"word_count", article.word_count},
      {"reading_minutes", reading_minutes(article.word_count)},
      {"faq", faq_objects(article.faq)},
      {"source_url", article.source_url ? json(*article.source_url) : json(nullptr)},
      {"images", inline_images_base64(pictures, inline_data)},
  };
  return values;
}

json map_website_fields(const json& values, const WebsiteConfig& config) {
  json body = json::object();
  for (const FieldMap& map : config.fields) {
    if (map.from == "images" && config.images == "none") continue;
    auto value = values.find(map.from);
    if (value == values.end()) continue;
    std::vector<std::string> keys = path_keys(map.to);
    json* at = &body;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      json& next = (*at)[keys[i]];
      // A new key starts as null and an earlier mapping may have left a string here; indexing a
      // string by key would throw. With title mapped to "post" and then slug to "post.slug", the
      // title is replaced by an object holding the slug.
      if (!next.is_object()) next = json::object();
      at = &next;
    }
    (*at)[keys.back()] = *value;
  }
  return body;
}

std::string format_iso_utc(std::int64_t seconds) {
  constexpr std::int64_t kDay = 86400;
  // Division truncates toward zero, so a negative remainder needs one day less: -1 gives day -1
  // and second 86399, which is 1969-12-31T23:59:59Z.
  std::int64_t days = seconds / kDay - (seconds % kDay < 0 ? 1 : 0);
  std::int64_t second_of_day = seconds - days * kDay;
  // Days to civil date over 400-year eras of 146097 days that begin on 1 March.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t day_of_era = z - era * 146097;
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, which puts the leap day at the end of the year. For second 0,
  // day_of_year is 306 and mp is 10, so day is 1 and month is 1; January and February then add one
  // to the year, giving 1970.
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, second_of_day / 3600,
                     second_of_day % 3600 / 60, second_of_day % 60);
}

}  // namespace quillory::exports
