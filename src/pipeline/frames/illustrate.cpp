/*
 * Turns a written article into an illustrated one. run_illustrate_stage rules out jobs that get no
 * pictures, then loads the article and frame records into an IllustrationRun, the state the later
 * steps share. make_pictures sends one request per chosen section through make_picture;
 * save_picture writes each JPEG at once but changes the article and records only in memory.
 * write_results stores those at the end, so a stop or error before it leaves the article file as
 * it was. A failed picture travels as PictureFailure and is logged, while file, settings and
 * database failures travel as StageError and end the stage.
 */
#include "pipeline/frames/illustrate.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <variant>

#include "ai/key_scrub.hpp"
#include "ai/openai.hpp"
#include "ai/provider_keys.hpp"
#include "ai/settings_store.hpp"
#include "db/settings.hpp"
#include "db/transcript.hpp"
#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "net/address.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "util/base64.hpp"
#include "util/fsio.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
namespace uni = util::unicode;
using nlohmann::json;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::illustrate";
constexpr std::string_view kPromptStyle =
    "Style: clean, modern, flat vector illustration with soft colours and a simple, uncluttered "
    "composition. No text, no letters, no numbers, no logos, no watermarks, and no real people "
    "or recognisable faces.";
constexpr std::string_view kPlainHttpSentence =
    "Use an https:// address: the API key must not travel unencrypted to another computer.";
constexpr std::size_t kErrorBodyChars = 200;

// (a + b) / 2 truncated toward zero, without the overflow of a + b.
std::int64_t half_sum(std::int64_t a, std::int64_t b) {
  // Halving first keeps the sum in range, and r collects the two lost remainders. For 3 and 5, q
  // is 1 + 2 = 3 and r is 2, so the result is 4.
  std::int64_t q = a / 2 + b / 2;
  std::int64_t r = a % 2 + b % 2;  // -2 .. 2; the exact sum is 2q + r
  // A remainder of 1 or -1 matters only when its sign is opposite to q's, because truncation then
  // lands one step nearer zero. For -5 and 10, q is -2 + 5 = 3 and r is -1; the exact half is 2.5
  // and q - 1 gives 2.
  if (r == 2 || (r == 1 && q < 0)) return q + 1;
  if (r == -2 || (r == -1 && q > 0)) return q - 1;
  return q;
}

// Leaves the cancelled flag false. make_picture builds the cancelled failure itself, since the
// picture loop ends the stage on that one instead of logging it.
PictureFailure failure(std::string text, Refusal refusal = Refusal::none) {
  return PictureFailure{std::move(text), refusal, false};
}

// Separates a refusal, which ends the picture loop, from a failure that costs one picture. A 429
// counts only when its message mentions quota or billing in any letter case, because a plain rate
// limit can pass before the next request. A 400 or 500 is not a refusal.
bool is_refusal(int status, std::string_view message) {
  if (status >= 401 && status <= 404) return true;
  if (status != 429) return false;
  std::string lowered = uni::to_lower(message);
  return lowered.find("quota") != std::string::npos || lowered.find("billing") != std::string::npos;
}

std::expected<std::string, PictureFailure> picture_from_reply(std::string_view body) {
  auto reply = util::parse_json_value(body);
  if (!reply)
    return std::unexpected(
        failure("unexpected reply of the image service: " + reply.error().text()));
  // Points into reply, which must therefore outlive the decoding below. It stays null when any
  // step of data, first element, b64_json is absent or has another type, so all those cases share
  // one error.
  const json* b64 = nullptr;
  if (reply->is_object()) {
    auto data = reply->find("data");
    if (data != reply->end() && data->is_array() && !data->empty() && data->front().is_object()) {
      auto found = data->front().find("b64_json");
      if (found != data->front().end() && found->is_string()) b64 = &*found;
    }
  }
  if (b64 == nullptr) return std::unexpected(failure("the image service sent no picture"));
  auto bytes = util::decode_base64(b64->get_ref<const std::string&>());
  if (!bytes) return std::unexpected(failure("the picture could not be read: it is not base64"));
  auto picture = media::decode_picture(*bytes);
  if (!picture)
    return std::unexpected(failure("the picture could not be read: " + picture.error()));
  // The picture is encoded anew whatever format arrived, so the stored bytes are a JPEG even if
  // the service ignored the requested output format.
  auto jpeg = media::encode_jpeg(media::convert_picture(*picture, media::PixelFormat::rgb),
                                 kIllustrationJpegQuality);
  if (!jpeg) return std::unexpected(failure(jpeg.error()));
  return std::move(*jpeg);
}

// An unset own_video counts as false, so a source that is not a file needs an explicit true.
bool is_own_video(const records::Job& job) {
  return job.source_kind == records::SourceKind::file || job.options.own_video.value_or(false);
}

// What the stage needs of the image service before it reads the article.
struct ImageService {
  ai::ProviderConfig provider;
  std::string key;
};

// The first open_ai provider with a usable key of its own (saved for its
// address); none when there is no such provider or its key is missing,
// blank, orphaned or unreadable.
std::expected<std::optional<ImageService>, jobs::StageError> find_image_service(
    const PipelineServices& services, const jobs::StageContext& context) {
  auto settings = ai::load_ai_settings(context.db);
  // Settings that cannot be loaded are an error worth retrying, unlike a missing provider or key,
  // which gives an empty optional and lets the stage end normally.
  if (!settings) return std::unexpected(jobs::StageError::retryable(settings.error().text()));
  // Only the first open_ai provider is looked at. If its key is missing, a second open_ai provider
  // with a key is not tried.
  auto provider =
      std::ranges::find(settings->providers, ai::ProviderKind::open_ai, &ai::ProviderConfig::kind);
  if (provider == settings->providers.end() || services.keys == nullptr) return std::nullopt;
  auto key = ai::saved_provider_key(*services.keys, *provider);
  // The three tests cover a failed lookup, no stored key and a key of white space only, in that
  // order, because each later one dereferences what the earlier one checked.
  if (!key || !*key || uni::trim(**key).empty()) return std::nullopt;
  // White space pasted with a key is not part of it and cannot go in a header.
  return ImageService{*provider, std::string(uni::trim(**key))};
}

// One run's pictures, kept in memory until the stage writes them all.
struct IllustrationRun {
  writing::Article article;
  std::vector<media::FrameRecord> frames;
  // Pictures written in this run; saved + 1 is the number of the next one.
  std::size_t saved = 0;
  // The latest failure, kept even when later pictures succeed, so that the closing message can
  // give a reason.
  std::optional<std::string> last_error;
};

std::expected<void, jobs::StageError> save_picture(const jobs::StageContext& context,
                                                   IllustrationRun& run, std::size_t index,
                                                   const std::string& jpeg) {
  // Numbers follow successes, not sections: when the second of three requests fails, the two files
  // are ai1 and ai2. The file is written before the figure and record are added, so a failed write
  // adds neither.
  writing::ArticleSection& section = run.article.sections[index];
  media::FrameRecord frame = illustration_frame(run.saved + 1, section);
  auto written = util::write_file_atomic(context.job_dir / frame.path, jpeg);
  if (!written) return std::unexpected(jobs::StageError::permanent(written.error().message()));
  // illustration_frame sets a caption on its record, so the dereference holds. This call needs
  // frame.id and the caption, so it must come before frame is moved into run.frames.
  insert_figure(section, frame.id, *frame.caption);
  // A record left by an earlier run under the same id describes the file
  // just replaced; two records of one id could not be stored.
  std::erase_if(run.frames, [&](const media::FrameRecord& f) { return f.id == frame.id; });
  run.frames.push_back(std::move(frame));
  ++run.saved;
  return {};
}

// The picture loop: one request per chosen section until a refusal.
std::expected<void, jobs::StageError> make_pictures(jobs::StageContext& context,
                                                    IllustrationRun& run,
                                                    std::span<const std::size_t> chosen,
                                                    PictureRequest request) {
  auto log = util::get_logger(kLogTarget);
  std::unique_ptr<net::HttpClient> http;
  try {
    // Creating the client can throw; the exception becomes a stage error here, because the callers
    // work with returned errors.
    http = net::new_http_client({.silence = kImageServiceSilence});
  } catch (const std::exception& e) {
    return std::unexpected(jobs::StageError::permanent(e.what()));
  }
  util::CancelToken cancel = stage_cancel_token(context);
  for (std::size_t p = 0; p < chosen.size(); ++p) {
    if (stop_requested(context)) return std::unexpected(jobs::StageError::interrupted());
    jobs::report_progress(context, static_cast<double>(p) / static_cast<double>(chosen.size()),
                          fmt::format("making picture {} of {}", p + 1, chosen.size()));
    const writing::ArticleSection& section = run.article.sections[chosen[p]];
    // first_paragraph_text returns a view into the section. The prompt copies it before
    // save_picture inserts a block, which could move the paragraphs.
    request.prompt =
        illustration_prompt(section.heading, first_paragraph_text(section).value_or(""));
    auto jpeg = make_picture(*http, request, cancel);
    if (jpeg) {
      if (auto saved = save_picture(context, run, chosen[p], *jpeg); !saved) return saved;
      continue;
    }
    // A stop gives up the whole run: returning here skips write_results, so pictures already made
    // get no record or figure. The next run numbers from 1 again and writes over their files.
    if (jpeg.error().cancelled) return std::unexpected(jobs::StageError::interrupted());
    run.last_error = jpeg.error().text;
    // Either kind of refusal would meet the next picture too, so the loop ends. That is a break
    // and not an error, so the pictures saved so far still reach write_results. Other failures
    // fall through to the last warning, and the next section is tried.
    if (jpeg.error().refusal == Refusal::here) {
      log->warn("job {}: pictures not requested from the image service: {}", context.job.id,
                *run.last_error);
      break;
    }
    if (jpeg.error().refusal == Refusal::by_service) {
      log->warn("job {}: the image service refused: {}", context.job.id, *run.last_error);
      break;
    }
    log->warn("job {}: no picture for \"{}\": {}", context.job.id, section.heading,
              *run.last_error);
  }
  return {};
}

std::expected<void, jobs::StageError> write_results(const jobs::StageContext& context,
                                                    IllustrationRun& run) {
  // New records were appended at the end; sorting by time places them among the existing frames,
  // and the stable sort keeps the order of frames with equal times.
  std::ranges::stable_sort(run.frames, {}, &media::FrameRecord::timestamp_ms);
  // The records go first: a write that fails then leaves records without
  // figures, which the next run replaces, never figures without records.
  auto frames = media::save_frames(context.job_dir, run.frames);
  if (!frames) return std::unexpected(jobs::StageError::permanent(frames.error().message()));
  auto rows = db::replace_frames(context.db, context.job.id, run.frames);
  if (!rows) return std::unexpected(jobs::StageError::retryable(rows.error().text()));
  // The article goes last because its figures are what marks the job as done. If the rows above
  // fail, the saved article still has no new figures, so a retry makes the pictures again instead
  // of stopping early.
  auto article = writing::save_article(context.job_dir / writing::kArticleFile, run.article);
  if (!article) return std::unexpected(jobs::StageError::permanent(article.error().message()));
  return {};
}

// With three sections chosen and one failed request the text reads "2 of 3 pictures made" with the
// reason in brackets. The stage never calls this with nothing chosen, so when no picture was saved
// a failure has been kept and the empty fallback is not needed.
std::string closing_message(const IllustrationRun& run, std::size_t chosen) {
  if (run.saved == 0)
    return fmt::format("no pictures could be made: {}", run.last_error.value_or(""));
  if (!run.last_error) return fmt::format("{} pictures made", run.saved);
  return fmt::format("{} of {} pictures made ({})", run.saved, chosen, *run.last_error);
}

}  // namespace

std::size_t wanted_picture_count(const records::JobOptions& options) {
  // Tested before the density, which therefore has no effect on a summary.
  if (options.format == records::ArticleFormat::summary) return 2;
  switch (options.density) {
    case records::FrameDensity::low: return 2;
    case records::FrameDensity::medium: return 3;
    case records::FrameDensity::high: return 5;
  }
  // Reached only if density holds a value outside the three enumerators; it then counts as low.
  return 2;
}

// The returned view points into the section, so it is valid only while the section's blocks are
// neither changed nor moved.
std::optional<std::string_view> first_paragraph_text(const writing::ArticleSection& section) {
  for (const auto& block : section.blocks) {
    const auto* paragraph = std::get_if<writing::Paragraph>(&block);
    if (paragraph && !uni::trim(paragraph->text).empty()) return paragraph->text;
  }
  return std::nullopt;
}

std::vector<std::size_t> choose_illustrated_sections(
    std::span<const writing::ArticleSection> sections, std::size_t wanted) {
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!sections[i].id.starts_with("x-") && first_paragraph_text(sections[i]))
      candidates.push_back(i);
  }
  if (wanted == 0 || candidates.empty()) return {};
  // From here wanted is at least 1 and c at least 1, so the division below cannot be by zero.
  std::size_t c = candidates.size();
  if (wanted >= c) return candidates;
  std::vector<std::size_t> chosen;
  // Since c is greater than wanted here, each step advances by at least one and no section is
  // chosen twice. With 7 candidates and 3 wanted, the positions are 0, 7 / 3 = 2 and 14 / 3 = 4.
  for (std::size_t i = 0; i < wanted; ++i) chosen.push_back(candidates[i * c / wanted]);
  return chosen;
}

std::string illustration_prompt(std::string_view heading, std::string_view section_text) {
  std::string text;
  // Splitting and joining removes line breaks and white space runs before the cut, so they do not
  // use up the 280 characters. The heading is not cut.
  for (std::string_view word : uni::split_white_space(section_text)) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return fmt::format(
      "An editorial illustration for a blog article section titled \"{}\". The section is "
      "about: {}\n{}",
      heading, util::take_chars(text, kPromptSectionChars), kPromptStyle);
}

void insert_figure(writing::ArticleSection& section, std::string frame_id, std::string caption) {
  // Takes the first paragraph block even if it is blank, whereas first_paragraph_text skips blank
  // ones. The figure can therefore stand above the paragraph that its prompt was made from.
  auto paragraph = std::ranges::find_if(section.blocks, [](const writing::Block& b) {
    return std::holds_alternative<writing::Paragraph>(b);
  });
  // Stepping past end() would be undefined, so a section without a paragraph uses end() itself,
  // which appends the figure.
  auto at = paragraph == section.blocks.end() ? paragraph : std::next(paragraph);
  // The alt text is copied before caption is moved into the figure below.
  std::string alt = caption;
  section.blocks.insert(at,
                        writing::Figure{std::move(frame_id), std::move(caption), std::move(alt)});
}

std::string image_error_message(std::string_view body) {
  auto parsed = util::parse_json_value(body);
  // Each level is checked for its type, so a body that is valid JSON of another shape falls
  // through to the cut text instead of throwing.
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  return util::take_chars(body, kErrorBodyChars);
}

std::string image_generations_address(const ai::ProviderConfig& provider) {
  // A base ending in "/v1//" loses both slashes and gives an address ending in
  // "/v1/images/generations"; without the loop the path would hold empty segments.
  std::string base = provider.base_url && !uni::trim(*provider.base_url).empty()
                         ? *provider.base_url
                         : std::string(ai::kOpenAiRoot);
  while (base.ends_with('/')) base.pop_back();
  return base + std::string(kImageGenerationsPath);
}

media::FrameRecord illustration_frame(std::size_t k, const writing::ArticleSection& section) {
  std::string id = fmt::format("ai{}", k);
  // Built from id before id is moved into the record below.
  std::string path = media::frame_path_for(id);
  // The middle of the section's range decides where write_results sorts the picture: a section
  // from 10000 to 25000 ms gives 17500. The hash and sharpness are fixed values, not measured from
  // the picture.
  return media::FrameRecord{.id = std::move(id),
                            .timestamp_ms = half_sum(section.start_ms, section.end_ms),
                            .path = std::move(path),
                            .dhash = "0",
                            .sharpness = 0.0,
                            .caption = section.heading + std::string(kIllustrationCaptionSuffix),
                            .frame_type = std::string(kIllustrationFrameType),
                            .visible_text = std::nullopt,
                            .usefulness = 1.0};
}

std::string picture_request_body(const PictureRequest& request) {
  // One picture is asked for because picture_from_reply reads only the first element of "data".
  // The compression value is the same constant that is used when the reply is encoded again.
  return util::write_json(json{{"model", request.model},
                               {"prompt", request.prompt},
                               {"size", "1536x1024"},
                               {"quality", request.quality},
                               {"n", 1},
                               {"output_format", "jpeg"},
                               {"output_compression", kIllustrationJpegQuality}});
}

std::expected<std::string, PictureFailure> make_picture(net::HttpClient& http,
                                                        const PictureRequest& request,
                                                        const util::CancelToken& cancel) {
  // The key travels only encrypted, or not at all off this computer.
  if (!net::is_https_address(request.address) && !net::is_local_address(request.address))
    return std::unexpected(failure(std::string(kPlainHttpSentence), Refusal::here));
  // The key enters the request only after the address check above has passed.
  net::HttpRequest http_request{
      .method = "POST",
      .url = request.address,
      .headers = {{"Authorization", "Bearer " + request.key}, {"Content-Type", "application/json"}},
      .body = picture_request_body(request),
      .multipart = {}};
  auto response = http.send(http_request, cancel);
  if (!response) {
    // Both conditions must hold. A cancelled transfer without a stop request is treated as an
    // ordinary failure of this picture, so the loop goes on to the next section.
    if (response.error().kind == net::HttpError::Kind::cancelled && cancel.cancelled())
      return std::unexpected(PictureFailure{"cancelled", Refusal::none, true});
    return std::unexpected(
        failure("could not reach the image service: " + response.error().message));
  }
  const ai::KeyScrubber scrub(request.key);
  if (!response->success()) {
    // The service may repeat the key in its error text, so the text is scrubbed before it is
    // judged or returned; the caller puts it in the log and the progress message.
    std::string message = scrub.scrub(image_error_message(response->body));
    bool refusal = is_refusal(response->status, message);
    return std::unexpected(
        failure(std::move(message), refusal ? Refusal::by_service : Refusal::none));
  }
  auto jpeg = picture_from_reply(response->body);
  // Parse and decode errors may quote parts of the reply, so they go through the same scrubbing.
  if (!jpeg) jpeg.error().text = scrub.scrub(std::move(jpeg.error().text));
  return jpeg;
}

std::expected<void, jobs::StageError> run_illustrate_stage(const PipelineServices& services,
                                                           jobs::StageContext& context) {
  const records::JobOptions& options = context.job.options;
  bool spoken_only = options.content_type == records::ContentType::podcast ||
                     options.content_type == records::ContentType::interview;
  // Own videos get pictures only when ai_images is set; podcasts and interviews get none even
  // then. These jobs end before any setting, key or file is read.
  if ((is_own_video(context.job) && !options.ai_images) || spoken_only) return {};
  if (options.ai_mode == records::AiMode::local) {
    report_no_pictures(context, kNoPicturesLocalOnly);
    return {};
  }
  auto service = find_image_service(services, context);
  if (!service) return std::unexpected(service.error());
  // The outer check above caught an error; an empty optional here means there is no usable
  // provider or key, which is reported and ends the stage without failing the job.
  if (!*service) {
    report_no_pictures(context, kNoPicturesNoOpenAi);
    return {};
  }

  auto bytes = util::read_file_bytes(context.job_dir / writing::kArticleFile);
  if (!bytes) return std::unexpected(jobs::StageError::permanent(bytes.error().message()));
  auto article = writing::parse_article(*bytes);
  if (!article) return std::unexpected(jobs::StageError::permanent(article.error().text()));
  if (BlockWalk(article->sections).next_matching_block() != nullptr) return {};  // done before

  IllustrationRun run{std::move(*article), {}, 0, std::nullopt};
  // A frames file that cannot be loaded counts as no frames, so it does not keep the pictures from
  // being made.
  run.frames = media::load_frames(context.job_dir).value_or(std::vector<media::FrameRecord>{});
  std::vector<std::size_t> chosen =
      choose_illustrated_sections(run.article.sections, wanted_picture_count(options));
  if (chosen.empty()) return {};

  PictureRequest request{.address = image_generations_address((*service)->provider),
                         .key = std::move((*service)->key),
                         .model = db::read_image_model(context.db),
                         .quality = db::read_image_quality(context.db),
                         .prompt = {}};
  std::error_code ec;
  // An existing folder is not an error here. The folder must exist before save_picture writes into
  // it.
  fs::create_directories(context.job_dir / "frames", ec);
  if (ec) return std::unexpected(jobs::StageError::permanent(ec.message()));

  if (auto made = make_pictures(context, run, chosen, std::move(request)); !made) return made;
  // When no picture was saved, the records, rows and article stay untouched, and the stage still
  // succeeds with the reason in its closing message.
  if (run.saved > 0) {
    if (auto written = write_results(context, run); !written) return written;
  }
  jobs::report_progress(context, 1.0, closing_message(run, chosen.size()));
  return {};
}

}  // namespace quillory::pipeline
