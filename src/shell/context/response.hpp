// The answer of one request to the app's origin or the local file protocol,
// handed by the shell's scheme handlers to the web view as it is.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillory::shell {

struct Response {
  int status = 200;                                          // HTTP status
  std::string content_type;                                  // "text/html", …
  std::vector<std::pair<std::string, std::string>> headers;  // besides the type
  std::string body;
};

}  // namespace quillory::shell
