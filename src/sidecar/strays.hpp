// Pid files of the local servers, and the end of servers that an earlier run
// left behind (a crash, a kill): never by program name, only the process a
// pid file of this data folder recorded, and only while that process still
// runs our server program.
//
// A pid file ("servers/<program>.pid" in the data folder) holds the pid and
// the process's start time (from /proc/<pid>/stat), so a pid reused by an
// unrelated process never matches. Callers hold the data folder's
// InstanceLock, so no other running copy owns these servers. Blocking file
// and /proc reads; any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::sidecar {

std::filesystem::path server_pid_file(const std::filesystem::path& data_dir,
                                      std::string_view program_name);

// Records `pid` with its start time. The file system's text on failure.
std::expected<void, std::string> write_server_pid_file(const std::filesystem::path& file,
                                                       pid_t pid);
void remove_server_pid_file(const std::filesystem::path& file);

// The start time of a running process in clock ticks since boot; none when
// there is no such process or it has already exited (a zombie).
std::optional<std::uint64_t> process_start_time(pid_t pid);

// Ends the process recorded in `file`, with its process group when it leads
// one, if it still runs and its executable is `program`; waits up to two
// seconds for it to go. Removes the file in every case. True when a process
// was ended.
bool end_recorded_server(const std::filesystem::path& file, const std::filesystem::path& program);

}  // namespace quillory::sidecar
