/*
 * Spoils the external programs a job would find, by removing or replacing entries of the program
 * folder before the set-up opens; nothing is served, so the port is 0.
 */
#include "testhost_programs.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quillory::peers {

namespace {

namespace fs = std::filesystem;

// The folder is the data folder's sibling: /tmp/x/data gives /tmp/x/bin/ffmpeg.
fs::path program(const FakeSetup& setup, const char* name) {
  return setup.data_dir.parent_path() / "bin" / name;
}

}  // namespace

StartedFake remove_yt_dlp(FakeSetup& setup) {
  fs::remove(program(setup, "yt-dlp"));
  return {};
}

StartedFake block_ffmpeg(FakeSetup& setup) {
  const fs::path file = program(setup, "ffmpeg");
  // The entry is a link to the system's ffmpeg, and writing through it would reach that file, so
  // the link goes first.
  fs::remove(file);
  std::ofstream(file) << "#!/bin/sh\nexit 0\n";
  // Without the execute bit the file is there but cannot be run.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  if (!fs::exists(file)) throw std::runtime_error("the blocked ffmpeg cannot be written");
  return {};
}

StartedFake remove_engines(FakeSetup& setup) {
  for (const char* name : {"whisper-server", "llama-server"}) fs::remove(program(setup, name));
  return {};
}

}  // namespace quillory::peers
