// The built-in list of local models: three speech models for the local
// speech server, five writing models and two vision models for the local
// language server. Compiled in; nothing adds, changes or removes a row at run
// time. Also the computer's memory in whole GiB, the one measure every
// memory-based choice uses, and the rule that names the best model of a role
// for that memory.
//
// Everything here is constant data or a pure function; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/json_codec.hpp"

namespace quillory::platform {
class SystemInfo;
}

namespace quillory::models {

enum class ModelRole { speech, writing, vision };

// "Speech", "Writing" or "Vision": how log lines print a role.
std::string_view role_log_name(ModelRole role);

// Where catalogue files are fetched from unless told otherwise.
inline constexpr std::string_view kModelHub = "https://huggingface.co";

struct ModelFile {
  std::string_view file_name;  // name in the models folder
  std::string_view url_path;   // path of the file on the model hub, starting with "/"
  std::uint64_t size_bytes;    // exact size of the complete file
};

struct CatalogModel {
  std::string_view id;  // key of commands, "selection.json" and the model's folder
  std::string_view name;
  std::string_view description;
  std::span<const ModelFile> files;  // vision models: the model, then its "mmproj" projector
  std::uint64_t min_ram_gb;          // memory needed, compared with memory_gb
  std::uint8_t quality;              // 1 (lowest) to 5, compared within a role
  ModelRole role;

  // Sum of the files' sizes.
  std::uint64_t size_bytes() const;
};

// The ten rows in display order.
std::span<const CatalogModel> catalog();

// The row with exactly this id (case-sensitive), or null.
const CatalogModel* find_catalog_model(std::string_view id,
                                       std::span<const CatalogModel> rows = catalog());

// The best row of `role` for `memory_gb`: the highest quality among the rows
// needing at most that memory; equal quality goes to the smaller need, then to
// the later row. Null when no row fits.
const CatalogModel* recommended_model(ModelRole role, std::uint64_t memory_gb,
                                      std::span<const CatalogModel> rows = catalog());

// Total memory in whole GiB: bytes / 2^30 to the nearest whole number, halves
// away from zero (a "16 GB" computer reporting 15.6 GiB counts as 16).
std::uint64_t memory_gb_from_bytes(std::uint64_t bytes);
// The same for this computer; 0 when the system does not say.
std::uint64_t memory_gb(const platform::SystemInfo& system);

// The file's download address on `hub` (a base address without a path).
std::string model_file_url(std::string_view hub, const ModelFile& file);

}  // namespace quillory::models

namespace quillory::util::json {
template <>
struct EnumNames<models::ModelRole> {
  static constexpr std::string_view name = "ModelRole";
  static constexpr std::array<std::string_view, 3> docs = {
      " Speech to text (whisper.cpp).", " Writes the article (text-only instruction models).",
      " Looks at video frames (multimodal model + projector)."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"speech", "writing", "vision"};
};
}  // namespace quillory::util::json
