/*
 * Ties an outline section and a pass to one JSON file, then reads, replaces or deletes that file.
 * Reading, writing and removing all take their path from part_path, so the checks on the id and on
 * the folder apply to each alike. Reading turns any failure into "nothing stored", while writing
 * and removing hand the error back. No state is held between calls: the files are the only record.
 */
#include "pipeline/write/parts_folder.hpp"

#include <fmt/format.h>

#include <system_error>

#include "util/fsio.hpp"
#include "util/json_codec.hpp"

namespace quillory::pipeline {

std::filesystem::path parts_folder(const std::filesystem::path& job_dir) {
  return job_dir / std::string(kPartsFolder);
}

std::string part_file_name(std::string_view id, PartPass pass) {
  // With no default case, a compiler that warns about unhandled enumerators points here when a
  // pass is added; left without a case, the new pass would share the draft's file name.
  switch (pass) {
    case PartPass::reviewed: return fmt::format("{}.reviewed.json", id);
    case PartPass::audited: return fmt::format("{}.audited.json", id);
    case PartPass::cohered: return fmt::format("{}.cohered.json", id);
    case PartPass::drafted: break;
  }
  return fmt::format("{}.json", id);
}

std::expected<std::filesystem::path, AppError> part_path(const std::filesystem::path& folder,
                                                         std::string_view id, PartPass pass) {
  // Tested before the id becomes part of a name: "s1" with the audited pass gives
  // "s1.audited.json".
  if (!util::is_safe_id(id)) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("the section id \"{}\" cannot name a file", id)));
  }
  return util::resolve_inside(folder, part_file_name(id, pass));
}

std::optional<writing::ArticleSection> read_part(const std::filesystem::path& folder,
                                                 const writing::OutlineSection& section,
                                                 PartPass pass) {
  auto path = part_path(folder, section.id, pass);
  if (!path) return std::nullopt;
  auto bytes = util::read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  auto stored = writing::parse_article_section(*bytes);
  // The test of `stored` comes first because the others read through it. A file stored as "s2" for
  // 60000 to 120000 ms no longer counts once the outline's "s2" ends at 150000.
  if (!stored || stored->id != section.id || stored->start_ms != section.start_ms ||
      stored->end_ms != section.end_ms) {
    return std::nullopt;
  }
  return std::move(*stored);
}

std::expected<void, AppError> write_part(const std::filesystem::path& folder,
                                         const writing::OutlineSection& section, PartPass pass,
                                         const writing::ArticleSection& written) {
  auto path = part_path(folder, section.id, pass);
  if (!path) return std::unexpected(std::move(path.error()));
  return util::write_file_atomic(*path, util::json::to_json(written, util::JsonStyle::pretty));
}

std::expected<void, AppError> remove_part(const std::filesystem::path& folder,
                                          const writing::OutlineSection& section, PartPass pass) {
  auto path = part_path(folder, section.id, pass);
  if (!path) return std::unexpected(std::move(path.error()));
  std::error_code ec;
  // This overload does not throw, and it leaves `ec` clear when the file is missing, so only a
  // real failure reaches the error below.
  std::filesystem::remove(*path, ec);
  if (ec) {
    return std::unexpected(
        AppError::internal(fmt::format("cannot remove \"{}\": {}", path->string(), ec.message())));
  }
  return {};
}

std::expected<void, AppError> remove_later_parts(const std::filesystem::path& folder,
                                                 const writing::OutlineSection& section) {
  // The drafted file is not in the list, so a new draft survives this call. After a failure the
  // call can be repeated, since files already gone count as removed.
  for (PartPass pass : {PartPass::reviewed, PartPass::audited, PartPass::cohered}) {
    if (auto removed = remove_part(folder, section, pass); !removed) return removed;
  }
  return {};
}

}  // namespace quillory::pipeline
