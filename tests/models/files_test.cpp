/*
 * Checks where model files live on disk, when they count as installed, and which one is used for a
 * role. Most tests create files in a temporary data folder and query it again after each change,
 * so the order of steps within a test matters. Catalogue models are faked at their exact size
 * without content, because size and name are all that these functions go by. The last tests cover
 * the user's stored choice and how it affects the model used.
 */
#include "models/files.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "models/installed.hpp"
#include "models/selection.hpp"
#include "support/temp_dir.hpp"

namespace quillory::models {
namespace files_test {

namespace fs = std::filesystem;
using quillory::testing::read_file;
using quillory::testing::TempDir;
using quillory::testing::write_file;

// A file of `size` bytes that takes no room on disk.
void sparse_file(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  // `resize_file` needs an existing file, so an empty one is created first; the temporary stream
  // is closed again at the end of this statement. An older file at the path is emptied.
  std::ofstream(path, std::ios::binary).flush();
  fs::resize_file(path, size);
}

// Creates all files of a catalogue row, each `short_by` bytes smaller than it should be. A failed
// ASSERT leaves only this helper, not the calling test.
void install(const fs::path& data_dir, std::string_view id, std::int64_t short_by = 0) {
  const CatalogModel* row = find_catalog_model(id);
  ASSERT_NE(row, nullptr);
  for (const ModelFile& file : row->files)
    sparse_file(model_file_path(data_dir, *row, file), file.size_bytes - short_by);
}

class ModelFilesTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const fs::path& data() const { return dir_.path(); }
  fs::path whisper(const std::string& name) const { return data() / "models" / "whisper" / name; }
  fs::path llm(const std::string& name) const { return data() / "models" / "llm" / name; }
};

// An extension is kept and ".part" added; without one, ".bin" is put in between. An extension that
// is not valid UTF-8 is treated as missing, so "x.\xff" and "x" share a partial name.
TEST(PartialFilePath, AddsPartToTheExtension) {
  struct Case {
    const char* final_path;
    const char* partial;
  };
  for (auto c : std::to_array<Case>({{"/m/x.gguf", "/m/x.gguf.part"},
                                     {"/m/ggml-base.bin", "/m/ggml-base.bin.part"},
                                     {"/m/x", "/m/x.bin.part"},
                                     {"/m/x.\xff", "/m/x.bin.part"}})) {
    SCOPED_TRACE(c.final_path);
    EXPECT_EQ(partial_file_path(c.final_path), fs::path(c.partial));
  }
}

TEST_F(ModelFilesTest, InstalledOnlyAtTheExactSize) {
  const CatalogModel& gemma = *find_catalog_model("gemma-3-4b-it");
  // Language and vision models get a folder named after their id, while speech models lie directly
  // in the whisper folder.
  EXPECT_EQ(model_file_path(data(), gemma, gemma.files[1]),
            llm("gemma-3-4b-it/mmproj-model-f16.gguf"));
  EXPECT_EQ(model_file_path(data(), *find_catalog_model("whisper-base"),
                            find_catalog_model("whisper-base")->files[0]),
            whisper("ggml-base.bin"));

  // One byte short is enough to count as not installed; the second call then writes the same files
  // at full size.
  install(data(), "gemma-3-4b-it", 1);
  EXPECT_FALSE(is_model_installed(data(), gemma));
  EXPECT_EQ(installed_model_files(data(), gemma), std::nullopt);
  install(data(), "gemma-3-4b-it");
  EXPECT_TRUE(is_model_installed(data(), gemma));
  EXPECT_EQ(installed_model_files(data(), gemma),
            (ModelFiles{llm("gemma-3-4b-it/gemma-3-4b-it-Q4_K_M.gguf"),
                        llm("gemma-3-4b-it/mmproj-model-f16.gguf")}));

  EXPECT_EQ(partial_bytes(data(), gemma), 0u);
  write_file(llm("gemma-3-4b-it/gemma-3-4b-it-Q4_K_M.gguf.part"), "12345");
  write_file(llm("gemma-3-4b-it/mmproj-model-f16.gguf.part"), "12");
  // The parts of both files are added up, 5 + 2; the complete files beside them do not count.
  EXPECT_EQ(partial_bytes(data(), gemma), 7u);
}

// The ranking goes by file name alone, as the one-byte contents show. An unknown name is used only
// while nothing better is there. The unfinished ".part" file and the upper-case ".BIN" are passed
// over, so small wins over base although medium is present in part.
TEST_F(ModelFilesTest, BestWhisperModelByName) {
  EXPECT_EQ(best_whisper_model(data()), std::nullopt);
  write_file(whisper("custom.bin"), "x");
  EXPECT_EQ(best_whisper_model(data()), whisper("custom.bin"));
  write_file(whisper("ggml-base.bin"), "x");
  write_file(whisper("ggml-small.bin"), "x");
  write_file(whisper("ggml-medium.bin.part"), "x");
  write_file(whisper("ggml-tiny.BIN"), "x");
  EXPECT_EQ(best_whisper_model(data()), whisper("ggml-small.bin"));
  write_file(whisper("ggml-large-v3-turbo-q5_0.bin"), "x");
  EXPECT_EQ(best_whisper_model(data()), whisper("ggml-large-v3-turbo-q5_0.bin"));
  write_file(whisper("ggml-large-v3.bin"), "x");
  EXPECT_EQ(best_whisper_model(data()), whisper("ggml-large-v3.bin"));
  // A lower value is preferred; a name that is not recognised gets the highest possible one and so
  // comes last.
  EXPECT_EQ(whisper_model_preference("/a/ggml-model-whatever.bin"),
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(ModelFilesTest, LooseLanguageModel) {
  EXPECT_EQ(loose_llm_model(data()), std::nullopt);
  write_file(llm("mmproj-only.gguf"), "x");
  // A projector alone is no language model.
  EXPECT_EQ(loose_llm_model(data()), std::nullopt);
  write_file(llm("b-model.gguf"), "x");
  // Written after b-model but chosen before it: the name decides, not the time of creation. The
  // loose projector is paired with the chosen model.
  write_file(llm("a-model.gguf"), "x");
  write_file(llm("notes.txt"), "x");
  install(data(), "qwen2.5-3b-instruct");  // in its own folder: not loose
  EXPECT_EQ(loose_llm_model(data()), (ModelFiles{llm("a-model.gguf"), llm("mmproj-only.gguf")}));
}

TEST_F(ModelFilesTest, ResolutionPrefersAnInstalledSelection) {
  EXPECT_EQ(resolve_local_model(data(), ModelRole::vision), std::nullopt);
  install(data(), "gemma-3-4b-it");
  install(data(), "qwen2.5-vl-7b-instruct");
  install(data(), "qwen2.5-3b-instruct");
  // Gives an empty string when nothing is found, so that a missing model shows as a failed
  // comparison instead of a crash.
  auto main_file = [&](ModelRole role) {
    auto files = resolve_local_model(data(), role);
    return files ? files->model_path.filename().string() : std::string();
  };
  // No selection has been written yet, so the choice between the two installed vision models is
  // the default one.
  EXPECT_EQ(main_file(ModelRole::vision), "Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf");
  EXPECT_EQ(main_file(ModelRole::writing), "Qwen2.5-3B-Instruct-Q4_K_M.gguf");

  // The order is writing, then vision. The gemma model is a vision row, so naming it for writing
  // has no effect and the default stays.
  ASSERT_TRUE(write_selection(data(), {"gemma-3-4b-it", "gemma-3-4b-it"}));
  EXPECT_EQ(main_file(ModelRole::vision), "gemma-3-4b-it-Q4_K_M.gguf");
  EXPECT_EQ(main_file(ModelRole::writing), "Qwen2.5-3B-Instruct-Q4_K_M.gguf");  // wrong role

  // This replaces the whole selection, so the vision choice is dropped too and the checks through
  // `InstalledModels` below see the Qwen vision model again.
  ASSERT_TRUE(write_selection(data(), {"qwen2.5-14b-instruct", std::nullopt}));  // not installed
  EXPECT_EQ(main_file(ModelRole::writing), "Qwen2.5-3B-Instruct-Q4_K_M.gguf");
  EXPECT_EQ(main_file(ModelRole::speech), "");
  install(data(), "whisper-small");
  EXPECT_EQ(main_file(ModelRole::speech), "ggml-small.bin");

  // The local client's view answers the same.
  InstalledModels installed(data());
  EXPECT_EQ(
      installed.resolve_local_model(ai::LocalModelRole::vision),
      (ai::LocalModelFiles{llm("qwen2.5-vl-7b-instruct/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf"),
                           llm("qwen2.5-vl-7b-instruct/mmproj-Qwen2.5-VL-7B-Instruct-Q8_0.gguf")}));
  EXPECT_EQ(installed.resolve_local_model(ai::LocalModelRole::writing)->model.filename(),
            "Qwen2.5-3B-Instruct-Q4_K_M.gguf");
  // Models in their own folders are not listed as loose ones.
  EXPECT_EQ(installed.list_llm_models(), std::nullopt);
  write_file(llm("hand.gguf"), "x");
  // The file was added after `installed` was created, so the object has to look at the disk on
  // each call and not keep an earlier result.
  EXPECT_EQ(installed.list_llm_models(), (ai::LocalModelFiles{llm("hand.gguf"), std::nullopt}));
}

TEST_F(ModelFilesTest, SelectionFile) {
  // A missing file reads as an empty selection, not as an error.
  EXPECT_EQ(read_selection(data()), Selection{});
  ASSERT_TRUE(write_selection(data(), {"qwen2.5-7b-instruct", std::nullopt}));
  // A role without a choice is written as null, not left out.
  EXPECT_EQ(read_file(selection_path(data())),
            R"({"writing":"qwen2.5-7b-instruct","vision":null})");
  EXPECT_EQ(read_selection(data()), (Selection{"qwen2.5-7b-instruct", std::nullopt}));

  struct Case {
    const char* text;
    Selection expected;
  };
  // Unknown keys and surrounding spaces are accepted. Text after the object, an array, a number in
  // place of an id or text that is not JSON at all gives an empty selection, so a damaged file
  // falls back to the defaults.
  for (auto c : std::to_array<Case>({
           {R"( {"vision":"x","other":1} )", {std::nullopt, "x"}},
           {R"({"writing":null})", {}},
           {R"({"writing":"a"} x)", {}},
           {R"(["a","b"])", {}},
           {R"({"writing":5})", {}},
           {"not json", {}},
       })) {
    SCOPED_TRACE(c.text);
    write_file(selection_path(data()), c.text);
    EXPECT_EQ(read_selection(data()), c.expected);
  }

  // A plain file in place of the data folder makes the write fail whatever rights the test runs
  // with, which removing write permission would not do for root.
  write_file(data() / "blocked", "a file where the folder should be");
  auto failed = write_selection(data() / "blocked", {});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

}  // namespace files_test
}  // namespace quillory::models
