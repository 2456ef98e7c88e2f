/*
 * Checks what the model manager reports and decides from files on disk, memory size and free
 * space, without downloading anything. The fixture lays out sparse files of catalog size in a
 * temporary folder, then builds a manager over fixed hardware answers. The tests read its views,
 * change the selection, delete models and ask for downloads that are refused or not needed.
 * Selections are checked through the JSON file they leave behind, refusals through their exact
 * sentences.
 */
#include "models/manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "models/files.hpp"
#include "models/selection.hpp"
#include "platform/disks.hpp"
#include "platform/sysinfo.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace quillory::models {
namespace manager_test {

namespace fs = std::filesystem;
using quillory::testing::read_file;
using quillory::testing::TempDir;
using quillory::testing::write_file;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Makes a file that reports `size` bytes without writing them, so models of several gigabytes cost
// almost no disk space where the file system supports sparse files. Only the length is meaningful;
// the content reads as zeros.
void sparse_file(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  // The file has to exist before resize_file can change its length. The temporary stream closes it
  // at the end of this statement.
  std::ofstream(path, std::ios::binary).flush();
  fs::resize_file(path, size);
}

// One disk holding every folder, or none at all.
std::unique_ptr<platform::FixedDiskList> disk_with(std::optional<double> free) {
  std::vector<platform::DiskInfo> disks;
  // Without a value the list stays empty, which stands for a computer where no disk can be matched
  // to the data folder.
  if (free) disks.push_back({"/", *free, 1e16});
  return std::make_unique<platform::FixedDiskList>(std::move(disks));
}

class ModelManagerTest : public ::testing::Test {
 protected:
  // A manager for a computer of `memory_gib` whose data disk has `free` bytes.
  // Nothing here may reach a real hub: the address is one downloads refuse.
  ModelManager& manager(double memory_gib = 16, std::optional<double> free = 1e15) {
    // The conversion to bytes allows fractional sizes such as 15.6 GiB, which the view reports as
    // 16 GB.
    system_ = std::make_unique<platform::FixedSystemInfo>(
        static_cast<std::uint64_t>(memory_gib * static_cast<double>(kGiB)));
    disks_ = disk_with(free);
    // The manager is built from objects the fixture owns, so they are kept as members beside it.
    // Assigning here destroys the previous manager, and a reference returned by an earlier call is
    // then dangling.
    manager_ = std::make_unique<ModelManager>(dir_.path(), *system_, *disks_,
                                              ModelManagerOptions{.hub = "ftp://127.0.0.1:1"});
    return *manager_;
  }
  // The lookup result is dereferenced unchecked, so the id must be in the catalog.
  const CatalogModel& row(std::string_view id) const { return *find_catalog_model(id); }
  // Creates every file of the model at its final path. `short_by` is taken off each file's size,
  // and as the arithmetic is unsigned it must not exceed the smallest of them.
  void install(std::string_view id, std::uint64_t short_by = 0) {
    for (const ModelFile& file : row(id).files)
      sparse_file(model_file_path(dir_.path(), row(id), file), file.size_bytes - short_by);
  }
  // The index is unchecked and must be below the model's file count.
  fs::path part(std::string_view id, std::size_t file = 0) const {
    return partial_file_path(model_file_path(dir_.path(), row(id), row(id).files[file]));
  }
  // The reference points into `all`, so the caller has to keep that object alive. Pass a named
  // LocalModels, not a temporary.
  const ModelView& view_of(const LocalModels& all, std::string_view id) const {
    for (const ModelView& v : all.models) {
      if (v.id == id) return v;
    }
    throw std::runtime_error("no view");
  }

  TempDir dir_;
  std::unique_ptr<platform::FixedSystemInfo> system_;
  std::unique_ptr<platform::FixedDiskList> disks_;
  std::unique_ptr<ModelManager> manager_;
};

TEST_F(ModelManagerTest, ViewFromTheFilesOnDisk) {
  install("whisper-base");
  install("qwen2.5-14b-instruct", 1);  // one byte short: not installed
  sparse_file(part("qwen2.5-7b-instruct"), 1'000);
  install("gemma-3-4b-it");
  install("qwen2.5-vl-7b-instruct");

  // Both hardware figures are converted: 15.6 GiB is shown as 16, while 123'456'789'000 bytes
  // become 123.456789 decimal gigabytes without rounding.
  LocalModels all = manager(15.6, 123'456'789'000.0).local_models_view();
  ASSERT_EQ(all.models.size(), 10u);
  EXPECT_EQ(util::json::to_json(all.hardware),
            R"({"ram_gb":16,"free_disk_gb":123.456789,"os":"linux","arch":"x86_64"})");
  EXPECT_EQ(util::json::to_json(view_of(all, "whisper-base")),
            R"({"id":"whisper-base","name":"Whisper Base","role":"speech",)"
            R"("description":"Fast and light. Fine for clear speech in English.","quality":2,)"
            R"("min_ram_gb":2,"size_bytes":147951465.0,"fits":true,"recommended":false,)"
            R"("status":"installed","downloaded_bytes":147951465.0,"error":null,"in_use":false})");

  struct Case {
    std::string_view id;
    InstallStatus status;
    double bytes;
    bool recommended;
    bool in_use;
    bool fits;
  };
  // A final file one byte short counts for nothing, status or bytes, whereas 1'000 bytes in a
  // partial file make the model paused. Recommended depends on the computer and not on what is
  // installed. With no selection saved, the installed 7B vision model is in use although Gemma is
  // installed too.
  for (auto c : std::to_array<Case>({
           {"whisper-large-v3-turbo", InstallStatus::not_installed, 0, true, false, true},
           {"qwen2.5-14b-instruct", InstallStatus::not_installed, 0, true, false, true},
           {"qwen2.5-7b-instruct", InstallStatus::paused, 1'000, false, false, true},
           {"qwen2.5-32b-instruct", InstallStatus::not_installed, 0, false, false, false},
           {"gemma-3-4b-it", InstallStatus::installed, 3'341'008'960, false, false, true},
           {"qwen2.5-vl-7b-instruct", InstallStatus::installed, 5'536'191'744, true, true, true},
       })) {
    SCOPED_TRACE(c.id);
    const ModelView& v = view_of(all, c.id);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.downloaded_bytes, c.bytes);
    EXPECT_EQ(v.recommended, c.recommended);
    EXPECT_EQ(v.in_use, c.in_use);
    EXPECT_EQ(v.fits, c.fits);
  }

  // An explicit choice overrides the automatic one, and the mark moves, so a single vision model
  // stays in use.
  ASSERT_TRUE(manager_->select_local_model(ModelRole::vision, "gemma-3-4b-it"));
  all = manager_->local_models_view();
  EXPECT_TRUE(view_of(all, "gemma-3-4b-it").in_use);
  EXPECT_FALSE(view_of(all, "qwen2.5-vl-7b-instruct").in_use);

  // With no disk known, free space is reported as zero instead of failing the view.
  EXPECT_EQ(manager(16, std::nullopt).local_models_view().hardware.free_disk_gb, 0.0);
}

// With a chosen size the writing and vision picks of that size carry the
// mark, not the largest that fit; speech keeps this computer's best.
TEST_F(ModelManagerTest, ChosenSizeMarksItsPicks) {
  // Collects ids in view order, so the comparisons below also fix the order of the roles: speech,
  // writing, vision.
  const auto marked = [this](const LocalModels& all) {
    std::vector<std::string> ids;
    for (const ModelView& v : all.models)
      if (v.recommended) ids.push_back(v.id);
    return ids;
  };
  ModelManager& m = manager(24);
  EXPECT_EQ(marked(m.local_models_view()),
            (std::vector<std::string>{"whisper-large-v3-turbo", "qwen2.5-14b-instruct",
                                      "qwen2.5-vl-7b-instruct"}));
  LocalModels lite = m.local_models_view(ModelSize::lite);
  EXPECT_EQ(marked(lite), (std::vector<std::string>{"whisper-large-v3-turbo", "qwen2.5-7b-instruct",
                                                    "gemma-3-4b-it"}));
  ASSERT_EQ(lite.sizes.size(), 3u);
  // Index 2 is the pro size. At 24 GiB the 32B model is not picked, so pro repeats the standard
  // picks.
  EXPECT_EQ(lite.sizes[2].same_as, ModelSize::standard);
  // The total is spliced in from the value under test, so this checks field names, order and
  // number format but not the sum itself.
  EXPECT_EQ(util::json::to_json(lite.sizes[0]),
            R"({"size":"lite","model_ids":["qwen2.5-7b-instruct","gemma-3-4b-it"],)"
            R"("total_bytes":)" +
                util::json::to_json(lite.sizes[0].total_bytes) + R"(,"same_as":null})");
}

TEST_F(ModelManagerTest, SelectionSentences) {
  install("whisper-base");
  install("qwen2.5-3b-instruct");
  ModelManager& m = manager();
  struct Case {
    ModelRole role;
    std::optional<std::string_view> id;
    std::string_view error;  // empty: success
  };
  // The rows fix the order of the checks. Gemma is not installed here, yet asking it to write is
  // refused for the task, so that check comes before the one for installation. The speech rows
  // show that a missing model is reported before the rule that speech is automatic. The one
  // success comes last.
  for (auto c : std::to_array<Case>({
           {ModelRole::writing, "nope", "That model does not fit this task."},
           {ModelRole::writing, "gemma-3-4b-it", "That model does not fit this task."},
           {ModelRole::writing, "qwen2.5-7b-instruct", "Download the model first."},
           {ModelRole::speech, "whisper-small", "Download the model first."},
           {ModelRole::speech, "whisper-base", "The speech model is chosen automatically."},
           {ModelRole::speech, std::nullopt, "The speech model is chosen automatically."},
           {ModelRole::writing, "qwen2.5-3b-instruct", ""},
       })) {
    SCOPED_TRACE(c.id.value_or("none"));
    auto result = m.select_local_model(c.role, c.id);
    EXPECT_EQ(result ? std::string() : result.error(), c.error);
  }
  // The refused rows leave no trace in the file. A null stands for no explicit choice, which is
  // what selecting nullopt writes back below.
  EXPECT_EQ(read_file(selection_path(dir_.path())),
            R"({"writing":"qwen2.5-3b-instruct","vision":null})");
  ASSERT_TRUE(m.select_local_model(ModelRole::writing, std::nullopt));
  EXPECT_EQ(read_file(selection_path(dir_.path())), R"({"writing":null,"vision":null})");
}

TEST_F(ModelManagerTest, DeletionRemovesFilesAndTheSelection) {
  install("gemma-3-4b-it");
  // A leftover partial file beside the complete ones must go as well, or the folder could not be
  // removed.
  sparse_file(part("gemma-3-4b-it", 1), 10);
  ModelManager& m = manager();
  ASSERT_TRUE(m.select_local_model(ModelRole::vision, "gemma-3-4b-it"));
  // Ids are compared with case, so a different capital is an unknown model.
  EXPECT_EQ(m.delete_local_model("Gemma-3-4b-it").error(), "Unknown model.");

  ASSERT_TRUE(m.delete_local_model("gemma-3-4b-it"));
  EXPECT_FALSE(fs::exists(dir_.path() / "models" / "llm" / "gemma-3-4b-it"));
  EXPECT_EQ(read_file(selection_path(dir_.path())), R"({"writing":null,"vision":null})");

  // Not installed still succeeds and writes the file; other files keep the folder.
  write_file(selection_path(dir_.path()), R"({"writing":"qwen2.5-3b-instruct"})");
  write_file(dir_.path() / "models" / "llm" / "qwen2.5-7b-instruct" / "notes.txt", "mine");
  // The chosen writing model is another one, so its selection survives. The file is still
  // rewritten, which is why the missing vision key appears as null afterwards.
  ASSERT_TRUE(m.delete_local_model("qwen2.5-7b-instruct"));
  EXPECT_TRUE(fs::exists(dir_.path() / "models" / "llm" / "qwen2.5-7b-instruct" / "notes.txt"));
  EXPECT_EQ(read_file(selection_path(dir_.path())),
            R"({"writing":"qwen2.5-3b-instruct","vision":null})");
}

TEST_F(ModelManagerTest, StartChecksTheModelAndTheDisk) {
  install("whisper-base");
  EXPECT_EQ(manager().start_model_download("unknown").error(), "Unknown model.");
  ASSERT_TRUE(manager_->start_model_download("whisper-base"));  // installed: nothing to do
  EXPECT_EQ(manager_->download_of("whisper-base"), nullptr);

  struct Case {
    std::string_view id;
    double free;
    std::uint64_t partial;  // bytes of the first file's partial file
    bool first_file_complete;
    std::string_view error;
  };
  // Free space above the need is still refused, so the manager demands spare room: 6.9 GB is too
  // little for 4.7 GB. A partial file lowers the need, here by 4.0 GB to 0.7 GB. A complete first
  // file does not: Gemma still needs 3.3 GB, its full size of 3'341'008'960 bytes.
  for (auto c : std::to_array<Case>({
           {"qwen2.5-7b-instruct", 5.0e9, 0, false,
            "Not enough free disk space: Qwen 2.5 7B needs about 4.7 GB and 5.0 GB is free."},
           {"qwen2.5-7b-instruct", 6'917'227'951, 0, false,
            "Not enough free disk space: Qwen 2.5 7B needs about 4.7 GB and 6.9 GB is free."},
           {"qwen2.5-7b-instruct", 2'717'227'951, 4'000'000'000, false,
            "Not enough free disk space: Qwen 2.5 7B needs about 0.7 GB and 2.7 GB is free."},
           {"gemma-3-4b-it", 5.5e9, 0, true,
            "Not enough free disk space: Gemma 3 4B (vision) needs about 3.3 GB and 5.5 GB is "
            "free."},
       })) {
    SCOPED_TRACE(c.error);
    // A fresh folder for each row keeps one row's partial or complete files from changing the need
    // computed for the next.
    TempDir dir;
    const CatalogModel& r = row(c.id);
    fs::path first = model_file_path(dir.path(), r, r.files[0]);
    if (c.partial > 0) sparse_file(partial_file_path(first), c.partial);
    if (c.first_file_complete) sparse_file(first, r.files[0].size_bytes);
    platform::FixedSystemInfo system(16 * kGiB);
    auto disks = disk_with(c.free);
    ModelManager m(dir.path(), system, *disks, ModelManagerOptions{.hub = "ftp://127.0.0.1:1"});
    EXPECT_EQ(m.start_model_download(c.id).error(), c.error);
    // A refused start must leave no download on record, or the interface could show one that does
    // not exist.
    EXPECT_EQ(m.download_of(c.id), nullptr);
  }
}

TEST_F(ModelManagerTest, StartUpDownloadRefusedLeavesAWarning) {
  util::LogCapture log;
  // With 1 GB free both picks are refused. The second warning shows that the first refusal does
  // not end the loop over the roles.
  manager(16, 1e9).auto_download_recommended_models();
  EXPECT_EQ(log.lines(),
            (std::vector<util::LogLine>{
                {"quillory_lib::models::manager", spdlog::level::warn,
                 "could not download Qwen 2.5 14B: Not enough free disk space: Qwen 2.5 14B needs "
                 "about 9.0 GB and 1.0 GB is free."},
                {"quillory_lib::models::manager", spdlog::level::warn,
                 "could not download Qwen 2.5 VL 7B (vision): Not enough free disk space: Qwen 2.5 "
                 "VL 7B (vision) needs about 5.5 GB and 1.0 GB is free."}}));
}

}  // namespace manager_test
}  // namespace quillory::models
