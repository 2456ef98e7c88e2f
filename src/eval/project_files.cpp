#include "eval/project_files.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "util/fsio.hpp"

namespace quillory::eval {

std::string file_error_reason(const AppError& error, const std::filesystem::path& path) {
  const std::string& message = error.message();
  const std::string quoted = fmt::format("\"{}\"", path.string());
  const auto at = message.find(quoted);
  if (at == std::string::npos) return message;
  if (const auto colon = message.find(": ", at + quoted.size()); colon != std::string::npos)
    return message.substr(colon + 2);
  if (error.kind() == AppError::Kind::not_found) return util::errno_text(ENOENT);
  return message;
}

std::expected<std::string, std::string> read_project_file(const std::filesystem::path& project,
                                                          std::string_view name) {
  const std::filesystem::path path = project / name;
  auto text = util::read_file_bytes(path);
  if (!text)
    return std::unexpected(fmt::format("{}: {}", name, file_error_reason(text.error(), path)));
  return std::move(*text);
}

}  // namespace quillory::eval
