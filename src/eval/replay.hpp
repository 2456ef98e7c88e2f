// The "replay" mode: the write stage's deterministic finishing passes run
// again over a stored job folder's article with another word target, no
// model call and no database. Reads "article.json", "frames.json" and
// "transcript.json" (required, in this order), "source.json" and
// "outline.json" (optional) and whether "frames_original" exists; writes
// "article.replayed.json" and, with source information and a readable
// outline, "outline.replayed.json" beside them. The stored files are never
// changed, and nothing is written when a required file fails. Runs on the
// calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "media/source_info.hpp"

namespace quillory::eval {

// A section's word limit in unsigned 32-bit words: budget = max(60,
// (target − 300, or 0 below 300) / max(1, sections)), floor = min(budget,
// 90), spoken = 2 × spoken_words held at 2^32 − 1; the floor when spoken is
// below it, else min(budget, spoken, 500).
std::uint32_t replay_section_limit(std::uint32_t word_target, std::size_t sections,
                                   std::uint64_t spoken_words);

// The source information of "source.json", none when it does not parse.
std::optional<media::SourceInfo> parse_optional_source_info(std::string_view text);

// The path of the written "article.replayed.json" as text; the error text
// otherwise ("frames.json: No such file or directory", the writer's reason).
std::expected<std::string, std::string> replay_write(const std::filesystem::path& project,
                                                     std::uint32_t word_target);

}  // namespace quillory::eval
