// The test host's self-update (its flag --update-server): the real Updater
// and its operations, pointed at a loopback update service in this process
// whose packages a throwaway key signs, installing into a stand-in program
// in the host's data folder. A restart is only recorded (the host's own
// list of allowed operations shows it).
//
// Test controls, POST /test/update with {"scenario": …}:
//   "nothing"  the service answers 204
//   "offer"    {version, notes, date, length (bool: announce the size),
//              hold (bool: stop after a quarter of the package until
//              "release")} a signed package
//   "fail"     {status, body} the check is answered so
//   "refused"  the updater is pointed at a closed port (any other scenario
//              points it back)
//   "release"  a held download goes on
// GET /test/update gives {"checks": requests to the check address so far,
// "installed": whether the stand-in program now holds the offered package}.
//
// Threads: as TestHostExtension; the scenario is guarded by a lock.
#pragma once

#include <filesystem>
#include <memory>

#include "testhost.hpp"

namespace quillory::peers {

// Requires: `data_dir` exists and outlives the result.
std::unique_ptr<TestHostExtension> new_test_host_updater(const std::filesystem::path& data_dir);

}  // namespace quillory::peers
