/*
 * Turns the host's command-line flags into running loopback fakes and changes to the set-up.
 * start_fakes looks each argument up in kFlags and calls that row's start function, which returns
 * what keeps the fake alive and its port. What a fake needs of the set-up goes through the shared
 * FakeSetup: the hub address and the system must be there before the set-up opens, while work on
 * the open services is queued in after_open. The program folder must be linked beforehand, since
 * some rows take programs out of it.
 */
#include "testhost_fakes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "platform/sysinfo.hpp"
#include "testhost_programs.hpp"

namespace quillory::peers {

namespace {

namespace fs = std::filesystem;

// The shared_ptr<void> still destroys the fake as its real type, because the deleter travels with
// the pointer.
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
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(file, std::ios::binary) << nlohmann::json{{"segments", segments}}.dump();
}

StartedFake start_scripted_model(FakeSetup& setup) {
  auto server = std::make_shared<ScriptedModelServer>();
  install_speech_model(setup.data_dir);
  // The services do not exist yet, so the saving waits in after_open. The address is copied into
  // the callback, which therefore needs no hold on the server; an error thrown here ends the
  // host's start.
  setup.after_open.emplace_back([base_url = server->base_url()](app::AppServices& services) {
    if (auto saved = ai::save_ai_settings(services.db(), scripted_provider_settings(base_url));
        !saved) {
      throw std::runtime_error("the scripted provider cannot be saved: " + saved.error().text());
    }
  });
  // Read before the move: argument evaluation order is unspecified, so reading the port inside the
  // call could meet an emptied pointer.
  const int port = server->port();
  return started(std::move(server), port);
}

StartedFake start_provider(FakeSetup&) {
  auto fake = std::make_shared<OpenAiFake>();
  fake->set_models({"fake-large", "fake-small"});
  return started(fake, fake->server().port());
}

std::int64_t steady_ns(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The browser tests read what a publishing fake received, and when, from
// its own port: the steady clock is shared by both fakes, so the times show
// the order of requests across them. Their own reads are left out.
void serve_records(PeerServer& server) {
  // The handler takes the server by reference because the server itself holds the handler; an
  // owning pointer here would form a cycle and the fake would never go.
  server.on({"GET", "/fake/exchanges"}, [&server](const RecordedRequest&) {
    nlohmann::json list = nlohmann::json::array();
    for (const Exchange& exchange : server.exchanges()) {
      // The prefix also leaves out POST /fake/release, which the website fake answers as a
      // control.
      if (exchange.path.starts_with("/fake/")) continue;
      list.push_back({{"method", exchange.method},
                      {"path", exchange.path},
                      {"arrived", steady_ns(exchange.arrived)},
                      {"sent", steady_ns(exchange.sent)}});
    }
    return Reply::json(200, list.dump());
  });
  server.on({"GET", "/fake/requests"}, [&server](const RecordedRequest&) {
    nlohmann::json list = nlohmann::json::array();
    for (const RecordedRequest& request : server.requests()) {
      if (request.path.starts_with("/fake/")) continue;
      nlohmann::json headers = nlohmann::json::object();
      for (const auto& [name, value] : request.headers) headers[name] = value;
      // With exceptions off, a body that is not JSON (a form, an upload, nothing at all) gives a
      // discarded value, listed below as null; the raw text stays under "body".
      auto json = nlohmann::json::parse(request.body, nullptr, false);
      list.push_back({{"method", request.method},
                      {"path", request.path},
                      {"headers", headers},
                      {"body", request.body},
                      {"json", json.is_discarded() ? nlohmann::json() : json}});
    }
    // Bodies may hold uploaded bytes that are not UTF-8.
    return Reply::json(200, list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

StartedFake start_wordpress(FakeSetup&) {
  auto fake = std::make_shared<WordPressFake>();
  serve_records(fake->server());
  return started(fake, fake->server().port());
}

// The website and the gate its slow route waits at.
struct WebsiteWithGate {
  WebsiteFake website;
  std::shared_ptr<StallGate> gate = std::make_shared<StallGate>();
};

// A page that needs a refused login sends to POST /api/refused; one that
// needs a post held while it is sent, to POST /api/slow; one that needs its
// login echoed, to POST /api/echo.
StartedFake start_website(FakeSetup&) {
  auto fake = std::make_shared<WebsiteWithGate>();
  PeerServer& server = fake->website.server();
  server.on({"POST", "/api/refused"}, [](const RecordedRequest&) {
    return Reply::json(401, R"({"message":"Unauthenticated."})");
  });
  // The gate is shared by this handler and the release one. A stall after 0 chunks holds the body
  // back from its start until the gate opens.
  server.on({"POST", "/api/slow"}, [gate = fake->gate](const RecordedRequest&) {
    Reply reply = Reply::json(201, R"({"url":"https://bakery.example/slow-post"})");
    reply.stall_after = 0;
    reply.gate = gate;
    return reply;
  });
  server.on({"POST", "/fake/release"}, [gate = fake->gate](const RecordedRequest&) {
    gate->open();
    return Reply::json(200, "null");
  });
  server.on({"POST", "/api/echo"}, [](const RecordedRequest& request) {
    // Without the header the message is just "upstream refused " with nothing quoted.
    const std::string login = request.header("Authorization").value_or("");
    return Reply::json(502, nlohmann::json{{"message", "upstream refused " + login}}.dump());
  });
  serve_records(server);
  return started(fake, server.port());
}

StartedFake start_model_hub(FakeSetup& setup) {
  auto hub = std::make_shared<PeerServer>();
  for (const models::CatalogModel& model : models::catalog()) {
    for (const models::ModelFile& file : model.files) {
      // One route for each file of each catalogue model, so whichever download is picked finds an
      // answer here.
      hub->on({"GET", std::string(file.url_path)}, [](const RecordedRequest&) {
        Reply reply =
            Reply::stream({std::string(64 * 1024, 'q'), "never sent"}, "application/octet-stream");
        // Stalls after the first of the two chunks: 64 * 1024 = 65536 bytes go out and the second
        // chunk keeps the reply unfinished.
        reply.stall_after = 1;
        return reply;
      });
    }
  }
  // Must be set before the set-up opens, as the host reads it then and otherwise uses a closed
  // loopback port.
  setup.model_hub = hub->base_url();
  return started(hub, hub->port());
}

StartedFake fix_memory(FakeSetup& setup) {
  // 24 << 30 is 25769803776 bytes; the 64-bit type is needed because the value does not fit in 32
  // bits. Nothing is served, so the empty result reports port 0.
  setup.system = std::make_shared<platform::FixedSystemInfo>(std::uint64_t{24} << 30);
  return {};
}

// Names must differ between rows: start_fakes finds repeats by name, and the host uses the name as
// the key of the port.
const FakeFlag kFlags[] = {
    {"--scripted-model", "scripted_model", start_scripted_model},
    {"--provider", "provider", start_provider},
    {"--wordpress", "wordpress", start_wordpress},
    {"--website", "website", start_website},
    {"--model-hub", "model_hub", start_model_hub},
    {"--missing-yt-dlp", "missing_yt_dlp", remove_yt_dlp},
    {"--blocked-ffmpeg", "blocked_ffmpeg", block_ffmpeg},
    {"--missing-engines", "missing_engines", remove_engines},
    {"--memory-24gb", "memory_24gb", fix_memory},
};

}  // namespace

// The span views a static array, so iterators from separate calls may be compared, as the host's
// option parsing does.
std::span<const FakeFlag> fake_flags() { return kFlags; }

// Flags are checked one at a time, just before each start. When a later one throws, the fakes
// already started are let go with the list, but their changes to the setup and to the program
// folder remain.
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

}  // namespace quillory::peers
