// Is an address on this computer? The privacy rule of local mode, and the
// rule that keys travel over plain http only to this computer, both ask.
//
// The address is parsed with libcurl's URL parser (the same parser that
// later connects), user information is refused, and only the host name
// "localhost" (any letter case), IPv4 literals of 127.0.0.0/8 and the IPv6
// literal ::1 count as local. Pure function; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillory::net {

bool is_local_address(std::string_view url);

// Whether a login may travel to `url` over plain http: a local address as
// above, or a host whose last label is "local" or "test" (any letter case),
// a name on the user's own network. User information is refused here too.
bool allows_plain_http(std::string_view url);

// "host:port" of an address on this computer or the user's own network: a
// local address as above, a private or link-local IPv4 literal (10/8,
// 172.16/12, 192.168/16, 169.254/16), a unique or link-local IPv6 literal
// (fc00::/7, fe80::/10), or a name whose last label is "local". None for
// any other address, and for one with user information.
std::optional<std::string> own_network_server(std::string_view url);

// Whether the address starts with "https://" (letter case ignored).
bool is_https_address(std::string_view url);

}  // namespace quillory::net
