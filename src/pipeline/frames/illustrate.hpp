// The illustrations stage: generated pictures for a written article.
//
// It picks up to five sections of "article.json" (two for summaries),
// spread evenly over the article, asks the OpenAI image interface
// ("{base}/images/generations" of the first provider of kind open_ai, with
// that provider's key) for one editorial picture each, saves every picture
// as "frames/ai{k}.jpg", records it as a frame of type "ai_illustration" and
// places a figure for it after the section's first paragraph. "frames.json",
// the job's frame rows and then the article are written together at the end,
// so a run adds all its pictures or none (a failed write never leaves a
// figure without its record); an article that already shows an
// "ai" figure is left alone, so a second run changes nothing. A new picture
// replaces a record of the same id left in "frames.json" by an earlier run.
//
// The image service never fails the job: a refused, failed or unreadable
// picture is logged as a warning (target quillory_lib::pipeline::illustrate)
// and told in the closing progress message; only the job's files, settings
// and database end the stage with an error. The stored key, trimmed, goes
// only in the Authorization header, only to an https address or one on this
// computer (another address is refused here, and logged as such), and never
// into a log line or message (an echo of it by the service is cut out).
//
// Runs on the job worker's thread, one picture request at a time (180 s of
// silence end one). The stop request is looked at before each picture and
// ends a request in flight; nothing is written then. Pure functions apart
// from make_picture (one request) and the stage body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config.hpp"
#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "net/http.hpp"
#include "pipeline/common/services.hpp"
#include "records/job.hpp"
#include "util/cancel.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kImageGenerationsPath = "/images/generations";
inline constexpr std::string_view kIllustrationFrameType = "ai_illustration";
inline constexpr std::string_view kIllustrationCaptionSuffix = " (AI-generated illustration)";
inline constexpr std::chrono::seconds kImageServiceSilence{180};
inline constexpr int kIllustrationJpegQuality = 85;
inline constexpr std::size_t kPromptSectionChars = 280;

// 2 for summaries; otherwise 2, 3 or 5 for low, medium and high density.
std::size_t wanted_picture_count(const records::JobOptions& options);

// The text of the section's first paragraph that is not blank; none when
// every paragraph is blank or there is none.
std::optional<std::string_view> first_paragraph_text(const writing::ArticleSection& section);

// Indexes of the sections to illustrate, in article order: of the sections
// whose id does not begin with "x-" and that hold a paragraph that is not
// blank (c of them), all when wanted >= c, else those at positions
// i × c / wanted for i < wanted; none for wanted 0.
std::vector<std::size_t> choose_illustrated_sections(
    std::span<const writing::ArticleSection> sections, std::size_t wanted);

// The picture prompt: the heading in double quotes, the section text with
// its white space runs made single spaces and cut to 280 characters, a line
// break and the fixed style rules.
std::string illustration_prompt(std::string_view heading, std::string_view section_text);

// A figure block {frame_id, caption, alt = caption} placed right after the
// section's first paragraph, or last when it has none.
void insert_figure(writing::ArticleSection& section, std::string frame_id, std::string caption);

// The error of a failed reply: the "message" text of its "error" object
// when the body is such JSON, else its first 200 characters.
std::string image_error_message(std::string_view body);

// The provider's base address (the OpenAI root when it has none or a blank
// one), every trailing "/" removed, followed by "/images/generations".
std::string image_generations_address(const ai::ProviderConfig& provider);

// The frame record of picture number k for a section: id "ai{k}", the middle
// of the section's time range, caption = heading + " (AI-generated
// illustration)", usefulness 1.0.
media::FrameRecord illustration_frame(std::size_t k, const writing::ArticleSection& section);

struct PictureRequest {
  std::string address;  // full "/images/generations" address
  std::string key;      // the API key, sent as a Bearer token
  std::string model;    // the setting "image_model"
  std::string quality;  // the setting "image_quality"
  std::string prompt;   // illustration_prompt of the section
};

// A failure after which no further picture is asked for.
enum class Refusal {
  none,
  by_service,  // the service refused and will refuse the next picture too
  here,        // not sent: the address would carry the key in the clear
};

struct PictureFailure {
  std::string text;                 // the reason, without the key or the address
  Refusal refusal = Refusal::none;  // whether and by whom the picture was refused
  bool cancelled = false;           // the stop request ended the request
};

// The request body: model, prompt, size "1536x1024", quality, n 1,
// output_format "jpeg", output_compression 85; keys in byte order.
std::string picture_request_body(const PictureRequest& request);

// Asks for one picture and returns it re-encoded as a JPEG of quality 85.
// Refusals by the service: statuses 401 to 404, and 429 whose message speaks
// of "quota" or "billing"; a plain-http address that is not on this computer
// is refused here before anything is sent.
std::expected<std::string, PictureFailure> make_picture(net::HttpClient& http,
                                                        const PictureRequest& request,
                                                        const util::CancelToken& cancel);

// The stage body. Requires: services.keys set for pictures to be made
// (without it every job reads as not connected).
std::expected<void, jobs::StageError> run_illustrate_stage(const PipelineServices& services,
                                                           jobs::StageContext& context);

}  // namespace quillory::pipeline
