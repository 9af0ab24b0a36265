#pragma once
// The API server's address for the web client. The client's build sets it; for development one
// environment variable, ORVEX_API_BASE, points the shell's pages at another server (for example
// `make run PORT=…`). The shell hands it to the page before the client's scripts start.

#include <optional>
#include <string>
#include <string_view>

namespace orvex::shell {

// The environment variable's value as an http(s) address without a trailing "/", or nullopt when
// it is unset, empty or not such an address (then the build's value stands).
std::optional<std::string> apiBaseOverride(std::string_view value);

// The document-start script that hands `base` to the web client on pages of the local origin.
std::string apiBaseScript(std::string_view base);

}  // namespace orvex::shell
