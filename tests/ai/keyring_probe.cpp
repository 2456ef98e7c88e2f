// Test helper: reads or writes a provider key through the real Secret
// Service from a separate process. Usage: keyring_probe get|set|remove ID
// [KEY ADDRESS]; get prints the key, a tab and the address ("-" for none).
#include <cstdio>
#include <string>

#include "ai/keys.hpp"
#include "platform/credentials.hpp"

int main(int argc, char** argv) {
  using namespace quillory;
  if (argc < 3) return 2;
  std::string op = argv[1];
  auto store = platform::new_secret_service_store("Quillory test");
  ai::CredentialKeyStore keys(*store);
  if (op == "get") {
    auto key = keys.get(argv[2]);
    if (!key) {
      std::fprintf(stderr, "%s\n", key.error().c_str());
      return 1;
    }
    if (!*key) {
      std::printf("<none>");
    } else {
      std::printf("%s\t%s", (*key)->key.c_str(), (*key)->address.value_or("-").c_str());
    }
    return 0;
  }
  if (op == "set" && argc == 5) return keys.set(argv[2], argv[3], argv[4]) ? 0 : 1;
  if (op == "remove") return keys.remove(argv[2]) ? 0 : 1;
  return 2;
}
