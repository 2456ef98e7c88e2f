#include "commands/exports.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <vector>

#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/pdf/document.hpp"
#include "export/pictures.hpp"
#include "export/website_fields.hpp"
#include "export/website_images.hpp"
#include "export/website_publish.hpp"
#include "jobs/queue.hpp"
#include "platform/dialogs.hpp"
#include "util/clock.hpp"
#include "util/fsio.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace quillory::commands {
namespace {

namespace fs = std::filesystem;
using exports::ArticleBundle;
using exports::ArticleImage;
using exports::JobArticle;

constexpr std::string_view kDefaultName = "article";

// A job id that is not a UUID has no article, and never becomes a path.
std::expected<JobArticle, AppError> job_article(const app::AppState& state,
                                                std::string_view job_id) {
  if (!util::is_uuid(job_id)) {
    return std::unexpected(AppError::not_found("This video has no article yet."));
  }
  return exports::load_job_article(state.queue->db(), job_id);
}

std::expected<ArticleBundle, AppError> article_bundle(const app::AppState& state,
                                                      std::string_view job_id) {
  if (!util::is_uuid(job_id)) {
    return std::unexpected(AppError::not_found("This video has no article yet."));
  }
  return exports::load_article_file(state.queue->db(), job_id, state.queue->job_dir(job_id));
}

std::expected<platform::Dialogs*, AppError> dialogs_of(const app::AppHandle& app) {
  if (!app.dialogs) return std::unexpected(AppError::internal("this window has no file dialogs"));
  return app.dialogs.get();
}

std::expected<void, AppError> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));
  return {};
}

std::string quote_all(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += ", ";
    out += exports::quote_front_matter_value(value);
  }
  return out;
}

std::string front_matter(const JobArticle& article, const writing::Seo& seo, std::string_view name,
                         const util::Clock& clock) {
  const std::string date = exports::format_iso_utc(util::now_secs(clock)).substr(0, 10);
  return fmt::format(
      "---\ntitle: {}\ndescription: {}\nslug: {}\ndate: {}\nlanguage: {}\nkeywords: [{}]\n"
      "draft: false\n---\n\n",
      exports::quote_front_matter_value(article.record.title),
      exports::quote_front_matter_value(seo.meta_description),
      exports::quote_front_matter_value(name), date,
      exports::quote_front_matter_value(article.record.language), quote_all(seo.keywords));
}

// "{name}-01.jpg": at least two digits, the picture's own extension when
// it has one that is valid text.
std::string numbered_file_name(std::string_view name, std::size_t number,
                               const std::string& picture_name) {
  std::string extension = fs::path(picture_name).extension().string();
  if (extension.size() > 1 && util::unicode::is_valid_utf8(extension)) {
    extension.erase(0, 1);
  } else {
    extension = "jpg";
  }
  return fmt::format("{}-{:02}.{}", name, number, extension);
}

// Pictures of one name from different folders would overwrite each other:
// the first keeps its name, later ones get "-2", "-3", … before the
// extension.
std::vector<std::string> distinct_file_names(const std::vector<ArticleImage>& pictures) {
  std::set<std::string, std::less<>> taken;
  std::vector<std::string> names;
  for (const ArticleImage& picture : pictures) {
    std::string name = picture.name;
    const fs::path path(picture.name);
    for (int n = 2; taken.contains(name); ++n) {
      name = fmt::format("{}-{}{}", path.stem().string(), n, path.extension().string());
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

std::expected<void, AppError> write_pictures(const fs::path& folder,
                                             const std::vector<ArticleImage>& pictures,
                                             const std::vector<std::string>& names) {
  if (auto made = make_folder(folder); !made) return made;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (auto written = util::write_file_atomic(folder / names[i], pictures[i].data); !written) {
      return written;
    }
  }
  return {};
}

}  // namespace

std::string pdf_export_name(std::string_view slug) {
  return slug.empty() ? std::string(kDefaultName) : std::string(slug);
}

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
  const bool one_component = !slug.empty() && slug != "." && slug != ".." &&
                             slug.find_first_of(std::string_view("/\\:\0", 4)) == slug.npos;
  return one_component ? std::string(slug) : ascii_export_name(slug);
}

std::expected<std::optional<PdfExport>, AppError> export_pdf(const app::AppHandle& app,
                                                             const app::AppState& state,
                                                             std::string_view job_id) {
  auto bundle = article_bundle(state, job_id);
  if (!bundle) return std::unexpected(bundle.error());
  auto dialogs = dialogs_of(app);
  if (!dialogs) return std::unexpected(dialogs.error());
  const writing::Seo& seo = bundle->file.seo;
  const std::array<platform::FileFilter, 1> filters{platform::FileFilter{"PDF", {"pdf"}}};
  auto path = (*dialogs)->save_file(pdf_export_name(seo.slug) + ".pdf", filters);
  if (!path) return std::optional<PdfExport>();

  auto pdf = exports::pdf::write_article_pdf(
      bundle->article.document, bundle->article.record.title, seo.meta_description, seo.keywords,
      bundle->article.record.language,
      exports::pdf::job_picture_loader(state.queue->job_dir(job_id)));
  if (!pdf) return std::unexpected(AppError::internal(pdf.error()));
  if (auto written = util::write_file_atomic(*path, pdf->bytes); !written) {
    return std::unexpected(written.error());
  }
  return std::optional<PdfExport>(PdfExport{path->string(), std::move(pdf->warnings)});
}

std::expected<std::optional<std::string>, AppError> export_images(const app::AppHandle& app,
                                                                  const app::AppState& state,
                                                                  std::string_view job_id) {
  auto bundle = article_bundle(state, job_id);
  if (!bundle) return std::unexpected(bundle.error());
  const auto pictures =
      exports::collect_article_images(bundle->article.document, state.queue->job_dir(job_id));
  if (pictures.empty()) {
    return std::unexpected(AppError::invalid_input("This article has no pictures to save."));
  }
  auto dialogs = dialogs_of(app);
  if (!dialogs) return std::unexpected(dialogs.error());
  auto chosen = (*dialogs)->pick_folder();
  if (!chosen) return std::optional<std::string>();

  const std::string name = ascii_export_name(bundle->file.seo.slug);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    names.push_back(numbered_file_name(name, i + 1, pictures[i].name));
  }
  const fs::path folder = *chosen / (name + "-images");
  if (auto written = write_pictures(folder, pictures, names); !written) {
    return std::unexpected(written.error());
  }
  return std::optional<std::string>(folder.string());
}

std::expected<std::optional<std::string>, AppError> export_markdown_files(
    const app::AppHandle& app, const app::AppState& state, std::string_view job_id) {
  auto bundle = article_bundle(state, job_id);
  if (!bundle) return std::unexpected(bundle.error());
  auto dialogs = dialogs_of(app);
  if (!dialogs) return std::unexpected(dialogs.error());
  auto chosen = (*dialogs)->pick_folder();
  if (!chosen) return std::optional<std::string>();

  const std::string name = markdown_export_name(bundle->file.seo.slug);
  const auto pictures =
      exports::collect_article_images(bundle->article.document, state.queue->job_dir(job_id));
  const auto names = distinct_file_names(pictures);
  std::map<std::string, std::string, std::less<>> written_as;
  for (std::size_t i = 0; i < pictures.size(); ++i) written_as.emplace(pictures[i].src, names[i]);
  if (!pictures.empty()) {
    if (auto written = write_pictures(*chosen / "images" / name, pictures, names); !written) {
      return std::unexpected(written.error());
    }
  }
  const std::string body =
      exports::render_markdown(bundle->article.document, exports::LevelOne::drop,
                               exports::markdown_picture_address(name, std::move(written_as)));
  const std::string text =
      front_matter(bundle->article, bundle->file.seo, name, *state.clock) + body + "\n";
  if (auto written = util::write_file_atomic(*chosen / (name + ".md"), text); !written) {
    return std::unexpected(written.error());
  }
  return std::optional<std::string>(chosen->string());
}

std::expected<std::string, AppError> export_article_html(const app::AppState& state,
                                                         std::string_view job_id,
                                                         bool embed_images) {
  auto article = job_article(state, job_id);
  if (!article) return std::unexpected(article.error());
  const std::string fragment =
      exports::render_html(article->document, exports::LevelOne::keep,
                           exports::html_picture_address(embed_images ? exports::EmbedPictures::yes
                                                                      : exports::EmbedPictures::no,
                                                         state.queue->job_dir(job_id)));
  return exports::article_element_html(fragment, article->record.language);
}

}  // namespace quillory::commands
