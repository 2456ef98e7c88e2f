// What the models page shows: one view per catalogue model and the facts of
// the computer. Plain records with their JSON descriptions (keys in field
// order; sizes as JSON reals, whole values with ".0").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "models/catalog.hpp"
#include "models/sizes.hpp"
#include "util/json_codec.hpp"

namespace quillory::models {

enum class InstallStatus { not_installed, downloading, installed, paused };

struct ModelView {
  std::string id;
  std::string name;
  ModelRole role = ModelRole::speech;
  std::string description;
  std::uint8_t quality = 0;
  std::uint32_t min_ram_gb = 0;
  double size_bytes = 0;     // sum of the model's file sizes
  bool fits = false;         // needs at most this computer's memory
  bool recommended = false;  // the best choice for this computer (and the chosen size) in its role
  InstallStatus status = InstallStatus::not_installed;
  double downloaded_bytes = 0;       // on disk or received so far
  std::optional<std::string> error;  // why the last download failed
  bool in_use = false;               // the model jobs use for its role

  bool operator==(const ModelView&) const = default;
};

struct Hardware {
  std::uint32_t ram_gb = 0;  // memory in whole GiB
  double free_disk_gb = 0;   // free bytes of the data folder's disk / 10^9; 0 when unknown
  std::string os;            // "linux"
  std::string arch;          // "x86_64"

  bool operator==(const Hardware&) const = default;
};

struct LocalModels {
  Hardware hardware;
  std::vector<ModelView> models;  // one per catalogue row, in catalogue order
  std::vector<SizeView> sizes;    // what each model size picks on this computer

  bool operator==(const LocalModels&) const = default;
};

}  // namespace quillory::models

namespace quillory::util::json {

template <>
struct EnumNames<models::InstallStatus> {
  static constexpr std::string_view name = "InstallStatus";
  static constexpr std::array<std::string_view, 4> docs = {
      "", "", "", " A download was interrupted or failed; it resumes where it stopped."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 4> names = {"not_installed", "downloading",
                                                            "installed", "paused"};
};

template <>
struct Record<models::ModelView> {
  static constexpr auto where = std::source_location::current();
  using V = models::ModelView;
  static constexpr std::string_view name = "ModelView";
  static constexpr auto fields = std::tuple{
      field("id", &V::id),
      field("name", &V::name),
      field("role", &V::role),
      field("description", &V::description),
      field("quality", &V::quality),
      field("min_ram_gb", &V::min_ram_gb),
      field("size_bytes", &V::size_bytes),
      field("fits", &V::fits, " Fits this computer's memory."),
      field("recommended", &V::recommended,
            " The best choice for this computer in its role, within the chosen model size."),
      field("status", &V::status),
      field("downloaded_bytes", &V::downloaded_bytes),
      field("error", &V::error),
      field("in_use", &V::in_use, " The one used for jobs (chosen or best installed).")};
};

template <>
struct Record<models::Hardware> {
  static constexpr auto where = std::source_location::current();
  using V = models::Hardware;
  static constexpr std::string_view name = "Hardware";
  static constexpr auto fields =
      std::tuple{field("ram_gb", &V::ram_gb), field("free_disk_gb", &V::free_disk_gb),
                 field("os", &V::os), field("arch", &V::arch)};
};

template <>
struct Record<models::LocalModels> {
  static constexpr auto where = std::source_location::current();
  using V = models::LocalModels;
  static constexpr std::string_view name = "LocalModels";
  static constexpr auto fields =
      std::tuple{field("hardware", &V::hardware), field("models", &V::models),
                 field("sizes", &V::sizes, " What each model size picks on this computer.")};
};

}  // namespace quillory::util::json
