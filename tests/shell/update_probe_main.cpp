// A test build of the desktop program: its set-up, window, bridge and exit
// path, around a page that updates the program and restarts it. The
// updater asks the service QUILLORY_TEST_UPDATE_ENDPOINT and trusts the
// key QUILLORY_TEST_UPDATE_KEY; only this test program reads them.
#include <cstdlib>

#include "lib.hpp"
#include "shell/updater.hpp"

int main() {
  return quillory::run([](quillory::shell::UpdaterSettings& settings) {
    if (const char* endpoint = std::getenv("QUILLORY_TEST_UPDATE_ENDPOINT")) {
      settings.endpoint = endpoint;
    }
    if (const char* key = std::getenv("QUILLORY_TEST_UPDATE_KEY")) settings.public_key = key;
  });
}
