/*
 * Lets a page of the test host run update operations against a real Updater while a test scripts
 * the update service behind it. Operations arrive through operation() and run on the current
 * updater; scenarios arrive through test_control() and change what the in-process server answers
 * or which address the updater is given. An offer builds a package, signs it with the signer whose
 * public key every updater here receives, and hands it to the server. The report then compares the
 * program file on disk with the bytes last offered.
 */
#include "testhost_updater.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "net/http.hpp"
#include "peers/update_server.hpp"
#include "peers/update_signer.hpp"
#include "shell/updater.hpp"
#include "shell/updater_operations.hpp"
#include "support/temp_dir.hpp"

namespace quillory::peers {

namespace {

using Json = nlohmann::json;
using Answer = TestHostExtension::Answer;

// Its version matches the current_version given to the updater, so the default offer of 0.9.14 is
// one step newer.
constexpr std::string_view kStandInProgram = "#!/bin/sh\necho quillory 0.9.13\n";

// Reports success without restarting anything, so the test process lives on after an update.
struct RecordingRestarter final : shell::ProgramRestarter {
  std::expected<void, AppError> restart(const std::filesystem::path&) override { return {}; }
};

// A package of 64 KiB in 16 pieces: big enough for a visible progress.
std::string package_for(std::string_view version) {
  // The script line is padded to 65536 bytes with '#', which a shell reads as a comment, so the
  // package stays a runnable script.
  std::string package = "#!/bin/sh\necho quillory " + std::string(version) + "\n";
  package.resize(64 * 1024, '#');
  return package;
}

class TestHostUpdater final : public TestHostExtension {
 public:
  explicit TestHostUpdater(const std::filesystem::path& data_dir)
      : program_(data_dir / "program" / "quillory") {
    std::filesystem::create_directories(program_.parent_path());
    testing::write_file(program_, kStandInProgram);
    std::filesystem::permissions(program_, static_cast<std::filesystem::perms>(0755));
    shell::remove_stale_update_files(program_);  // as the program does at start
    point_at(server_.endpoint());
  }

  std::optional<Answer> operation(std::string_view name, std::string_view body,
                                  const EmitFn& emit) override {
    // An empty result means the name is not an update operation, as opposed to one that failed,
    // which gets a 422 below.
    if (!shell::is_update_operation(name)) return std::nullopt;
    std::shared_ptr<shell::Updater> updater;
    {
      // Takes a share of the updater and lets go of the lock before the operation runs. A download
      // can then be held while a "release" request takes the same lock, and point_at() can swap
      // the updater without destroying the one in use.
      std::lock_guard lock(mu_);
      updater = updater_;
    }
    const auto answer = shell::run_update_operation(
        *updater, {.operation = name, .args_json = body, .emit_to_page = emit, .cancel = {}});
    if (!answer) return Answer{422, Json(answer.error().message()).dump()};
    return Answer{200, *answer};
  }

  std::optional<Answer> test_control(std::string_view path, std::string_view body) override {
    if (path != "/test/update") return std::nullopt;
    if (body.empty()) return report();
    // With exceptions off, unreadable JSON gives a discarded value, which is not an object and so
    // ends in the 422.
    const auto request = Json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("scenario")) {
      return Answer{422, Json("a scenario is needed").dump()};
    }
    return scenario(request["scenario"].get<std::string>(), request);
  }

 private:
  void point_at(std::string endpoint) {
    auto updater = std::make_shared<shell::Updater>(
        shell::UpdaterSettings{.endpoint = std::move(endpoint),
                               .public_key = signer_.public_key_base64(),
                               .current_version = {0, 9, 13},
                               .program = program_},
        *http_, restarter_);
    std::lock_guard lock(mu_);
    updater_ = std::move(updater);
  }

  Answer scenario(const std::string& name, const Json& request) {
    if (name == "release") {
      // Handled before the address switch below, so a release leaves the updater as it is, even
      // when it points at the closed port.
      std::lock_guard lock(mu_);
      gate_->open();
      return {200, "null"};
    }
    // A new updater only when the address changes, so a pending update
    // keeps its id.
    if (const bool refused = name == "refused"; refused != refused_) {
      refused_ = refused;
      point_at(refused ? std::string(kRefusedUpdateEndpoint) : server_.endpoint());
    }
    if (name == "nothing" || name == "refused") {
      server_.offer_nothing();
    } else if (name == "fail") {
      server_.fail_checks(request.value("status", 500), request.value("body", ""));
    } else if (name == "offer") {
      offer(request);
    } else {
      return {422, Json("unknown scenario").dump()};
    }
    return {200, "null"};
  }

  void offer(const Json& request) {
    const auto version = request.value("version", "0.9.14");
    OfferedUpdate update{.version = version, .package = package_for(version)};
    // Checking for a string lets a test send null for "notes" or "date" with the same effect as
    // leaving it out.
    if (request.contains("notes") && request["notes"].is_string()) update.notes = request["notes"];
    if (request.contains("date") && request["date"].is_string()) update.date = request["date"];
    // The signature covers the package bytes and, through its trusted comment, the version and
    // file name, so all three must be final by now.
    update.signature =
        signer_.sign_release_base64(update.package, version, UpdateServer::package_file(version));
    update.announce_length = request.value("length", true);
    // 65536 / 16 gives pieces of 4096 bytes; at 20 ms between them a download takes about 0.3 s.
    update.piece_bytes = update.package.size() / 16;
    update.pace = std::chrono::milliseconds(20);
    std::lock_guard lock(mu_);
    // Each offer gets a gate of its own, so one opened for an earlier offer does not let this one
    // through. A hold after 4 of the 16 pieces stops at 16 KiB.
    gate_ = std::make_shared<StallGate>();
    if (request.value("hold", false)) {
      update.stall_after = 4;
      update.gate = gate_;
    }
    // Must be copied before the move in the next statement empties `update`.
    offered_package_ = update.package;
    server_.offer(std::move(update));
  }

  Answer report() {
    // Counts checks that reached the server, whatever it answered; those sent to the closed port
    // never show up here.
    std::size_t checks = 0;
    for (const auto& request : server_.server().requests()) {
      if (request.path.starts_with("/api/updates/")) ++checks;
    }
    std::lock_guard lock(mu_);
    // Without the empty test, a report before the first offer would compare the program with
    // nothing.
    const bool installed =
        !offered_package_.empty() && testing::read_file(program_) == offered_package_;
    return {200, Json{{"checks", checks}, {"installed", installed}}.dump()};
  }

  const std::filesystem::path program_;
  UpdateSigner signer_;
  UpdateServer server_;
  // Updaters are given references to this client and to the restarter, so both are declared before
  // `updater_` and outlive it.
  std::unique_ptr<net::HttpClient> http_ = net::new_http_client();
  RecordingRestarter restarter_;

  std::mutex mu_;  // guards the members below
  std::shared_ptr<shell::Updater> updater_;
  std::shared_ptr<StallGate> gate_ = std::make_shared<StallGate>();
  std::string offered_package_;
  bool refused_ = false;  // pointed at the closed port
};

}  // namespace

std::unique_ptr<TestHostExtension> new_test_host_updater(const std::filesystem::path& data_dir) {
  return std::make_unique<TestHostUpdater>(data_dir);
}

}  // namespace quillory::peers
