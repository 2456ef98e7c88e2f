// The paths of requests to the app's origin and the local file protocol, as
// the web view hands them over: percent-encoded, possibly with a query and a
// fragment. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillory::shell {

// Every "%XY" with two hexadecimal digits becomes its byte; a "%" not
// followed by two of them stays as it is. The result may hold any byte,
// NUL and invalid UTF-8 included.
std::string percent_decode(std::string_view text);

// The relative path a page request names: the query (from "?") and the
// fragment (from "#") dropped, percent escapes decoded, one trailing "/" and
// then one leading "/" dropped, and "" made "index.html".
std::string app_request_path(std::string_view request_path);

}  // namespace quillory::shell
