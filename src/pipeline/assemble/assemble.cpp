#include "pipeline/assemble/assemble.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "db/articles.hpp"
#include "db/jobs.hpp"
#include "media/frames_file.hpp"
#include "writing/article.hpp"
#include "writing/document.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;

// The whole file, or the system's reason for not reading it: the stage's
// error becomes the job's error text, which names no path.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto fail = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return fail();
  std::string bytes;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) bytes.append(buffer, n);
  if (std::ferror(file.get())) return fail();
  return bytes;
}

// No frames when the file is missing or does not read: figures then show
// no picture, which is no reason to fail the article.
std::vector<media::FrameRecord> read_frames_or_none(const std::filesystem::path& job_dir) {
  auto bytes = read_whole_file(job_dir / media::kFramesFile);
  if (!bytes) return {};
  auto frames = media::parse_frame_records(*bytes);
  if (!frames) return {};
  return std::move(*frames);
}

std::unexpected<StageError> retryable(const AppError& error) {
  return std::unexpected(StageError::retryable(error.text()));
}

}  // namespace

std::expected<void, StageError> run_assemble_stage(const PipelineServices&,
                                                   jobs::StageContext& context) {
  auto bytes = read_whole_file(context.job_dir / writing::kArticleFile);
  if (!bytes) return std::unexpected(StageError::permanent(bytes.error().message()));
  auto article = writing::parse_article(*bytes);
  if (!article) return std::unexpected(StageError::permanent(article.error().text()));
  std::vector<media::FrameRecord> frames = read_frames_or_none(context.job_dir);

  const nlohmann::json built = writing::build_article_document(*article, frames);
  std::string document = writing::document_text(built);
  // Counted as every save of the document counts it, so saving it again
  // keeps the number the editor shows.
  auto words = static_cast<std::int64_t>(writing::count_document_words(built));
  if (auto stored =
          db::store_generated_article(context.db, context.job.id, article->title, article->language,
                                      document, words, article->prompt_version);
      !stored) {
    return retryable(stored.error());
  }
  if (auto titled = db::set_job_source_info(context.db, context.job.id, article->title, {});
      !titled) {
    return retryable(titled.error());
  }
  if (auto stamped =
          db::set_job_prompt_version(context.db, context.job.id, writing::kPromptVersion);
      !stamped) {
    return retryable(stamped.error());
  }
  jobs::report_progress(context, 1.0, "article ready");
  return {};
}

}  // namespace quillory::pipeline
