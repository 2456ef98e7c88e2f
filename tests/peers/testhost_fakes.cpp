#include "testhost_fakes.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ai/config.hpp"
#include "ai/settings_store.hpp"
#include "app/services.hpp"
#include "models/catalog.hpp"
#include "peers/openai_fake.hpp"
#include "peers/scripted_model.hpp"
#include "peers/website_fake.hpp"
#include "peers/wordpress_fake.hpp"
#include "testhost_programs.hpp"

namespace quillory::peers {

namespace {

namespace fs = std::filesystem;

template <class Fake>
StartedFake started(std::shared_ptr<Fake> fake, int port) {
  return {.keep = std::move(fake), .port = port};
}

// The stand-in speech server reads its scenario from the model file: five
// spoken segments are enough facts for an article.
void install_speech_model(const fs::path& data_dir) {
  const auto segments = nlohmann::json::parse(R"([
      {"text": " Welcome to the kitchen. Today we bake bread.", "start": 1.0, "end": 4.0},
      {"text": " Flour, water and salt make a simple loaf.", "start": 8.0, "end": 11.0},
      {"text": " The dough rests for one hour.", "start": 22.0, "end": 24.0},
      {"text": " Shape the loaf gently before baking it.", "start": 28.0, "end": 31.0},
      {"text": " Bake it until the crust turns deep brown.", "start": 34.0, "end": 37.0}])");
  const fs::path file = data_dir / "models" / "whisper" / "ggml-base.bin";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << nlohmann::json{{"segments", segments}}.dump();
}

StartedFake start_scripted_model(FakeSetup& setup) {
  auto server = std::make_shared<ScriptedModelServer>();
  install_speech_model(setup.data_dir);
  setup.after_open.emplace_back([base_url = server->base_url()](app::AppServices& services) {
    const ai::AiSettings settings{{{.id = "scripted",
                                    .kind = ai::ProviderKind::open_ai_compatible,
                                    .name = "Scripted",
                                    .base_url = base_url,
                                    .model = "scripted",
                                    .vision = true,
                                    .requires_key = false}},
                                  "scripted"};
    if (auto saved = ai::save_ai_settings(services.db(), settings); !saved) {
      throw std::runtime_error("the scripted provider cannot be saved: " + saved.error().text());
    }
  });
  const int port = server->port();
  return started(std::move(server), port);
}

StartedFake start_provider(FakeSetup&) {
  auto fake = std::make_shared<OpenAiFake>();
  fake->set_models({"fake-large", "fake-small"});
  return started(fake, fake->server().port());
}

// Bodies may be multipart uploads: only JSON ones are shown, as values.
std::string requests_json(const std::vector<RecordedRequest>& requests) {
  auto list = nlohmann::json::array();
  for (const RecordedRequest& request : requests) {
    list.push_back({{"method", request.method},
                    {"path", request.path},
                    {"json", nlohmann::json::parse(request.body, nullptr, false, true)}});
    if (list.back()["json"].is_discarded()) list.back()["json"] = nullptr;
  }
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class Fake>
StartedFake recorded(std::shared_ptr<Fake> fake) {
  StartedFake out = started(fake, fake->server().port());
  out.requests = [fake] { return requests_json(fake->requests()); };
  return out;
}

StartedFake start_wordpress(FakeSetup&) { return recorded(std::make_shared<WordPressFake>()); }

StartedFake start_website(FakeSetup&) { return recorded(std::make_shared<WebsiteFake>()); }

StartedFake start_model_hub(FakeSetup& setup) {
  auto hub = std::make_shared<PeerServer>();
  for (const models::CatalogModel& model : models::catalog()) {
    for (const models::ModelFile& file : model.files) {
      hub->on({"GET", std::string(file.url_path)}, [](const RecordedRequest&) {
        Reply reply =
            Reply::stream({std::string(64 * 1024, 'q'), "never sent"}, "application/octet-stream");
        reply.stall_after = 1;
        return reply;
      });
    }
  }
  setup.model_hub = hub->base_url();
  return started(hub, hub->port());
}

const FakeFlag kFlags[] = {
    {"--scripted-model", "scripted_model", start_scripted_model},
    {"--provider", "provider", start_provider},
    {"--wordpress", "wordpress", start_wordpress},
    {"--website", "website", start_website},
    {"--model-hub", "model_hub", start_model_hub},
    {"--missing-yt-dlp", "missing_yt_dlp", remove_yt_dlp},
    {"--blocked-ffmpeg", "blocked_ffmpeg", block_ffmpeg},
};

}  // namespace

std::span<const FakeFlag> fake_flags() { return kFlags; }

std::vector<RunningFake> start_fakes(std::span<const std::string> args, FakeSetup& setup) {
  std::vector<RunningFake> running;
  for (const std::string& arg : args) {
    const auto flag = std::ranges::find(kFlags, arg, &FakeFlag::flag);
    if (flag == std::end(kFlags)) throw std::invalid_argument("unknown flag " + arg);
    if (std::ranges::find(running, flag->name, &RunningFake::name) != running.end()) {
      throw std::invalid_argument("repeated flag " + arg);
    }
    running.push_back({std::string(flag->name), flag->start(setup)});
  }
  return running;
}

std::optional<TestHostExtension::Answer> FakeRequestControls::operation(std::string_view name,
                                                                        std::string_view body,
                                                                        const EmitFn& emit) {
  return next_ ? next_->operation(name, body, emit) : std::nullopt;
}

std::optional<TestHostExtension::Answer> FakeRequestControls::test_control(std::string_view path,
                                                                           std::string_view body) {
  constexpr std::string_view kPrefix = "/test/requests/";
  if (path.starts_with(kPrefix)) {
    const auto name = path.substr(kPrefix.size());
    const auto fake = std::ranges::find(fakes_, name, &RunningFake::name);
    if (fake != fakes_.end() && fake->fake.requests) return Answer{200, fake->fake.requests()};
  }
  return next_ ? next_->test_control(path, body) : std::nullopt;
}

}  // namespace quillory::peers
