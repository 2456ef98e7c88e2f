// Test host flags that spoil one of the external programs beside the set-up
// (the "bin" folder next to the data folder), so the environment check
// finds it missing or unable to run:
//
//   --missing-yt-dlp  "missing_yt_dlp": the video downloader is removed.
//   --blocked-ffmpeg  "blocked_ffmpeg": ffmpeg is a file without the
//                     execute bit.
//   --missing-engines "missing_engines": both local engines (whisper-server
//                     and llama-server) are removed.
//
// None listens: each reports port 0.
#pragma once

#include "testhost_fakes.hpp"

namespace quillory::peers {

StartedFake remove_yt_dlp(FakeSetup& setup);
StartedFake block_ffmpeg(FakeSetup& setup);
StartedFake remove_engines(FakeSetup& setup);

}  // namespace quillory::peers
