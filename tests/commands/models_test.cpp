// The local model commands through the command table: the catalogue view,
// the messages of the manager as errors, and downloads against the
// loopback model hub.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/setting_commands_fixture.hpp"
#include "models/file_hub.hpp"
#include "models/files.hpp"
#include "models/manager.hpp"
#include "models/selection.hpp"
#include "platform/disks.hpp"
#include "platform/sysinfo.hpp"
#include "support/eventually.hpp"

namespace quillory::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ipc::Outcome;
using models::CatalogModel;
using models::ModelFile;
using models::ModelRole;
using nlohmann::json;

// Unsigned 64-bit, because products such as 16 * kGiB, which is 2^34, would overflow a 32-bit int.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// The 8'000 bytes must match what the hub sends for this path in the download test: one body of
// 8'000, or chunks of 3'000 and 5'000.
constexpr ModelFile kSmallFile[] = {{"small.gguf", "/m/small.gguf", 8'000}};
constexpr ModelFile kOtherFile[] = {{"other.gguf", "/m/other.gguf", 100}};
constexpr ModelFile kBestFile[] = {{"best.gguf", "/m/best.gguf", 120}};
constexpr CatalogModel kRows[] = {
    {"small", "Small", "A test model.", kSmallFile, 1, 1, ModelRole::writing},
    {"other", "Other", "A test model.", kOtherFile, 1, 2, ModelRole::writing},
    {"best", "Best", "A test model.", kBestFile, 1, 3, ModelRole::writing},
};

std::string id_args(std::string_view id) { return json{{"id", id}}.dump(); }

using quillory::testing::eventually;

// Each test picks its computer first, through use_computer or use_hub, because both replace the
// manager that the commands reach through the state.
class ModelCommandsTest : public SettingCommandsTest {
 protected:
  // A computer of `ram` bytes with `free` bytes on its one disk, and a
  // manager over `options`.
  void use_computer(std::uint64_t ram, double free, models::ModelManagerOptions options = {}) {
    auto system = std::make_shared<platform::FixedSystemInfo>(ram);
    auto disks = std::make_shared<platform::FixedDiskList>(
        std::vector<platform::DiskInfo>{{.path = "/", .free_bytes = free, .total_bytes = 1e13}});
    // The old manager goes first: it still refers to the old computer.
    t_->state->models = std::make_shared<models::ModelManager>(t_->state->data_dir, *system, *disks,
                                                               std::move(options));
    // The manager was built on references to these two objects, so the state has to share
    // ownership of them before the local pointers go. Assigning them earlier could free the old
    // pair while the old manager still referred to it.
    t_->state->system = system;
    t_->state->disks = disks;
  }
  // Memory and disk are ample here, so neither limit gets in the way of the small test rows, which
  // replace the built-in catalogue.
  void use_hub() { use_computer(16 * kGiB, 1e15, {.hub = hub_.base_url(), .rows = kRows}); }
  json view() { return json::parse(call("list_local_models").json); }
  // Lists the models afresh on every call, so a polling caller sees the current state. An id that
  // is not listed gives null, and its fields then read as null too: a comparison with a status
  // fails without throwing, but one with nullptr would pass.
  json row(std::string_view id) {
    // Held in a named value because the loop walks a reference into it; indexing the temporary
    // from view() in the range expression could leave that reference dangling.
    const json listed = view();
    for (const auto& m : listed["models"])
      if (m["id"].get<std::string>() == id) return m;
    return nullptr;
  }
  // Puts a file of exactly the listed size at its final path, which is enough for the model to
  // count as installed without a download. Only files[0] is written, so this suits rows with a
  // single file.
  void install(const CatalogModel& model) {
    testing::write_file(models::model_file_path(t_->state->data_dir, model, model.files[0]),
                        std::string(model.files[0].size_bytes, 'x'));
  }

  models::testing::FileHub hub_;
};

TEST_F(ModelCommandsTest, TheCatalogueOnAComputerOfFiveGiB) {
  use_computer(5 * kGiB, 1e12);
  auto listed = call("list_local_models");
  ASSERT_TRUE(listed.ok);
  // Compared as text because parsing would hide what matters here: the order of the fields, and
  // that the byte count is written as 0.0 and not 0.
  EXPECT_NE(listed.json.find(R"("status":"not_installed","downloaded_bytes":0.0,"error":null,)"
                             R"("in_use":false})"),
            std::string::npos);
  auto v = json::parse(listed.json);
  EXPECT_EQ(v["hardware"]["os"], "linux");
  EXPECT_EQ(v["hardware"]["ram_gb"], 5);
  // No rows were passed to use_computer, so this is the built-in catalogue; the count and the
  // positions checked below change with it.
  ASSERT_EQ(v["models"].size(), 10u);
  EXPECT_EQ(v["models"][0]["id"], "whisper-base");
  for (const auto& m : v["models"]) {
    SCOPED_TRACE(m["id"].get<std::string>());
    EXPECT_EQ(m["status"], "not_installed");
    EXPECT_EQ(m["in_use"], false);
    if (m["role"] == "writing") {
      EXPECT_FALSE(m["fits"]);
      EXPECT_FALSE(m["recommended"]);
    }
  }
  EXPECT_TRUE(v["models"][0]["fits"]);
  EXPECT_TRUE(v["models"][1]["fits"]);
  EXPECT_FALSE(v["models"][2]["fits"]);
}

TEST_F(ModelCommandsTest, TheManagersMessagesBecomeErrorsOfTheirKind) {
  // The free space is 10^9 bytes and the message calls it 1.0 GB, so sizes are told in decimal
  // gigabytes; counted in units of 2^30 it would read 0.9.
  use_computer(16 * kGiB, 1'000'000'000);
  EXPECT_EQ(
      call("download_local_model", id_args("qwen2.5-7b-instruct")),
      app_error("invalid_state",
                "Not enough free disk space: Qwen 2.5 7B needs about 4.7 GB and 1.0 GB is free."));
  EXPECT_EQ(call("download_local_model", id_args("nope")),
            app_error("invalid_state", "Unknown model."));
  EXPECT_EQ(call("delete_local_model", id_args("nope")),
            app_error("invalid_state", "Unknown model."));
  // Unlike download and delete, cancelling an id that is not in the catalogue succeeds and does
  // nothing.
  EXPECT_EQ(call("cancel_local_model_download", id_args("nope")), Outcome::success("null"));
  EXPECT_EQ(call("select_local_model", R"({"role":"vision","id":"qwen2.5-7b-instruct"})"),
            app_error("invalid_input", "That model does not fit this task."));
  EXPECT_EQ(call("select_local_model", R"({"role":"speech"})"),
            app_error("invalid_input", "The speech model is chosen automatically."));
  EXPECT_EQ(call("select_local_model", R"({"role":"writing","id":null})"),
            Outcome::success("null"));
  // `role` is read before `id`.
  EXPECT_EQ(call("select_local_model", R"({"role":"poetry","id":5})"),
            Outcome::error_value(
                R"("invalid args `role` for command `select_local_model`: unknown variant )"
                R"(`poetry`, expected one of `speech`, `writing`, `vision`")"));
}

TEST_F(ModelCommandsTest, DownloadCancelResumeAndDelete) {
  use_hub();
  peers::Reply stalling;
  stalling.chunks = {std::string(3'000, 'x'), std::string(5'000, 'x')};
  stalling.stall_after = 1;
  // The queued reply is used up by the first request, which gets 3'000 bytes and then hangs; the
  // next request falls through to the file served below.
  hub_.server().enqueue({"GET", "/m/small.gguf"}, stalling);
  hub_.serve("/m/small.gguf", std::string(8'000, 'x'));

  EXPECT_EQ(call("download_local_model", id_args("small")), Outcome::success("null"));
  // Asking again while the download runs succeeds but starts nothing, as the single request
  // counted below shows.
  EXPECT_EQ(call("download_local_model", id_args("small")), Outcome::success("null"));
  ASSERT_TRUE(eventually([&] { return row("small")["downloaded_bytes"] == 3'000.0; }));
  EXPECT_EQ(row("small")["status"], "downloading");
  EXPECT_EQ(hub_.server().requests().size(), 1u);
  EXPECT_EQ(call("delete_local_model", id_args("small")),
            app_error("invalid_state", "Stop the download first."));

  EXPECT_EQ(call("cancel_local_model_download", id_args("small")), Outcome::success("null"));
  // Cancelling returns before the download has necessarily stopped, so the status is polled.
  ASSERT_TRUE(eventually([&] { return row("small")["status"] == "paused"; }));
  EXPECT_EQ(row("small")["error"], nullptr);
  // The paused status alone does not show that the download has ended, so this waits for that as
  // well before starting it again.
  EXPECT_TRUE(eventually([&] { return t_->state->models->download_of("small")->finished(); }));

  ASSERT_EQ(call("download_local_model", id_args("small")), Outcome::success("null"));
  ASSERT_TRUE(eventually([&] { return row("small")["status"] == "installed"; }));
  // The second request resumes after the 3'000 bytes already on disk and so asks only for the
  // remaining 5'000.
  EXPECT_EQ(hub_.server().requests().at(1).header("Range"), "bytes=3000-");
  // Downloading an installed model succeeds without reaching the hub: the count stays at two.
  EXPECT_EQ(call("download_local_model", id_args("small")), Outcome::success("null"));
  EXPECT_EQ(hub_.server().requests().size(), 2u);

  // Deleting after a cancel has taken effect removes the partial file.
  EXPECT_EQ(call("delete_local_model", id_args("small")), Outcome::success("null"));
  // The first stalling reply is spent, so another is queued to leave a partial file of 3'000 bytes
  // once more.
  hub_.server().enqueue({"GET", "/m/small.gguf"}, stalling);
  ASSERT_EQ(call("download_local_model", id_args("small")), Outcome::success("null"));
  ASSERT_TRUE(eventually([&] { return row("small")["downloaded_bytes"] == 3'000.0; }));
  EXPECT_EQ(call("cancel_local_model_download", id_args("small")), Outcome::success("null"));
  // Deleting is refused while a download runs, so the test waits for its end and not just for the
  // cancel to be accepted.
  ASSERT_TRUE(eventually([&] { return t_->state->models->download_of("small")->finished(); }));
  const fs::path partial = models::partial_file_path(
      models::model_file_path(t_->state->data_dir, kRows[0], kSmallFile[0]));
  // Without this check the one after the delete could pass simply because the path was wrong or
  // the file had never been written.
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_EQ(call("delete_local_model", id_args("small")), Outcome::success("null"));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(row("small")["status"], "not_installed");
}

TEST_F(ModelCommandsTest, DeletingTheSelectedWritingModelFallsBackToTheBestInstalled) {
  use_hub();
  // With all three installed, two candidates remain once "other" is deleted, so the fallback has
  // to choose "best" over "small", which comes first in the rows.
  for (const auto& model : kRows) install(model);
  ASSERT_EQ(call("select_local_model", R"({"role":"writing","id":"other"})"),
            Outcome::success("null"));
  EXPECT_EQ(row("other")["in_use"], true);
  EXPECT_EQ(row("best")["in_use"], false);

  ASSERT_EQ(call("delete_local_model", id_args("other")), Outcome::success("null"));
  EXPECT_EQ(models::read_selection(t_->state->data_dir).writing, std::nullopt);
  // The file is also read directly, to show that the choice is gone from disk and not merely
  // ignored by read_selection.
  EXPECT_EQ(json::parse(testing::read_file(models::selection_path(t_->state->data_dir)))["writing"],
            nullptr);
  // Nothing is selected any more, so in_use here comes from the fallback and not from a stored
  // choice.
  EXPECT_EQ(row("best")["in_use"], true);
  EXPECT_EQ(row("other")["status"], "not_installed");
}

}  // namespace
}  // namespace quillory::commands
