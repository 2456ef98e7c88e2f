// The frame steps against the real router: an OpenAI-style provider served
// by the loopback fake (routed as "srv", and as the default for "cloud"),
// and a scripted local client for the route "local".
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/config.hpp"
#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "jobs/control.hpp"
#include "jobs/events.hpp"
#include "jobs/stage.hpp"
#include "media/frame_record.hpp"
#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "peers/openai_fake.hpp"
#include "pipeline/common/llm.hpp"
#include "records/job.hpp"
#include "support/ai_fakes.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/clock.hpp"

namespace quillory::pipeline::vision_test {

using testing::NoKeys;
using testing::StoredSettings;

// The local model: answers with `answer` and keeps the most requests seen at once.
struct ScriptedLocal final : ai::ModelClient {
  std::function<std::expected<ai::ChatReply, ai::AiError>(const ai::ChatRequest&)> answer;
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::atomic<int> calls{0};

  std::string model() const override { return "local"; }
  bool is_cloud() const override { return false; }
  ai::ClientCapabilities capabilities() const override { return {.vision = true}; }
  std::expected<ai::ChatReply, ai::AiError> complete(const ai::ChatRequest& request,
                                                     const ai::DeltaFn&, const util::CancelToken&,
                                                     const ai::NoticeFn& = {}) override {
    int now = ++in_flight;
    ++calls;
    for (int seen = most_in_flight; now > seen && !most_in_flight.compare_exchange_weak(seen, now);)
      ;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto reply = answer ? answer(request) : std::unexpected(ai::AiError::other("no answer"));
    --in_flight;
    return reply;
  }
  std::expected<std::vector<std::string>, ai::AiError> list_models() override {
    return std::vector<std::string>{};
  }
};

// A picture with edges and smooth areas, like a video still.
inline media::Picture scene(uint32_t w, uint32_t h) {
  media::Picture p(w, h, media::PixelFormat::rgb);
  for (uint32_t y = 0; y < h; ++y) {
    auto row = p.row(y);
    for (uint32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / w);
      row[3 * x + 1] = static_cast<uint8_t>((x / 37 + y / 23) % 3 == 0 ? 220 : y * 200 / h);
      row[3 * x + 2] = static_cast<uint8_t>((x + y) % 64 * 4);
    }
  }
  return p;
}

// Writes a JPEG of scene(w, h) and returns its bytes.
inline std::string write_jpeg(const std::filesystem::path& path, uint32_t w, uint32_t h) {
  std::string bytes = media::encode_jpeg(scene(w, h), 90).value();
  std::filesystem::create_directories(path.parent_path());
  quillory::testing::write_file(path, bytes);
  return bytes;
}

// The picture part and the text part of a recorded chat body's one user message.
inline std::string sent_jpeg(const nlohmann::json& body) {
  std::string url = body.at("messages").at(0).at("content").at(0).at("image_url").at("url");
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  return util::decode_base64(url.substr(prefix.size())).value_or("");
}
inline std::string sent_prompt(const nlohmann::json& body) {
  return body.at("messages").at(0).at("content").at(1).at("text");
}

class VisionTest : public ::testing::Test {
 protected:
  VisionTest() { take_at_once(std::nullopt); }

  // The provider "srv" takes `most` requests at once (none: its default,
  // one for a server on this computer).
  void take_at_once(std::optional<uint32_t> most) {
    settings_->text = ai::serialize_ai_settings({{{.id = "srv",
                                                   .kind = ai::ProviderKind::open_ai_compatible,
                                                   .name = "Vision server",
                                                   .base_url = server_.base_url(),
                                                   .model = "m",
                                                   .vision = true,
                                                   .requires_key = false,
                                                   .parallel_calls = most}},
                                                 "srv"});
  }

  // Requests routed to "srv", one at a time.
  RoutedCompleter completer() { return RoutedCompleter(router_, routing_, records::AiMode::cloud); }

  void reply(const std::string& text) { server_.reply_text({text}); }

  // A job of this test whose frame steps go to `route` (a row in the jobs table).
  records::Job make_job(records::HideFaces hide, std::string route = "srv",
                        records::AiMode mode = records::AiMode::cloud) {
    records::JobOptions options;
    options.ai_mode = mode;
    options.hide_faces = hide;
    records::Job job =
        records::new_job("6f1c1c4e-2a57-4d43-9a36-0f6f4f7a7a01", "https://example.com/v",
                         records::SourceKind::direct, options, 1);
    job.routing = {{"describe_frames", std::move(route)}};
    (void)db::insert_job(pool_, job);
    return job;
  }

  // A fresh run context of the frame understanding stage.
  std::unique_ptr<jobs::StageContext> make_context(const records::Job& job) {
    return std::make_unique<jobs::StageContext>(job, job_dir_, control_, pool_, events_,
                                                records::Stage::frame_understanding, clock_);
  }

  // Frames at 1 s, 2 s, …, each with a w × h picture in the job's frames folder.
  std::vector<media::FrameRecord> make_frames(size_t count, uint32_t w = 320, uint32_t h = 180) {
    std::vector<media::FrameRecord> frames;
    for (size_t i = 0; i < count; ++i) {
      media::FrameRecord f;
      f.timestamp_ms = static_cast<int64_t>(i + 1) * 1000;
      f.id = media::frame_id_for(f.timestamp_ms);
      f.path = media::frame_path_for(f.id);
      f.dhash = "0123456789abcdef";
      f.sharpness = 10.5;
      write_jpeg(job_dir_ / f.path, w, h);
      frames.push_back(f);
    }
    return frames;
  }

  quillory::testing::TempDir dir_;
  peers::OpenAiFake server_;
  util::FakeClock clock_;
  std::shared_ptr<StoredSettings> settings_ = std::make_shared<StoredSettings>();
  std::shared_ptr<ScriptedLocal> local_ = std::make_shared<ScriptedLocal>();
  ai::AiRouter router_{
      ai::RouterDeps{
          settings_, std::make_shared<NoKeys>(), local_, std::make_shared<ai::UsageTable>(), {}},
      clock_};
  records::Routing routing_ = {{"describe_frames", "srv"}};
  std::filesystem::path job_dir_ = dir_ / "job";
  db::Pool pool_ = db::open_database(dir_ / "quillory.db").value();
  std::shared_ptr<jobs::JobControl> control_ = std::make_shared<jobs::JobControl>();
  std::shared_ptr<testing::RecordingEventSink> events_ =
      std::make_shared<testing::RecordingEventSink>();
};

}  // namespace quillory::pipeline::vision_test
