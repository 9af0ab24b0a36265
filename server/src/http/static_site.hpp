#pragma once
// The built web client served at "/" in browser mode, resolved like the shell's local protocol:
// the path, path + ".html", path + "/index.html", then the root page.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace orvex::http {

std::string content_type_for(std::string_view path, std::string_view first_bytes);
// Percent-decodes; invalid sequences become U+FFFD.
std::string percent_decode(std::string_view s);

class StaticSite {
public:
    explicit StaticSite(std::filesystem::path root);
    // nullopt when the root page is missing too.
    std::optional<Response> serve(const Request& req) const;
    // The file a request path resolves to (for tests and the resolution rule itself).
    std::optional<std::filesystem::path> resolve(std::string_view raw_path) const;

    // The Content-Security-Policy of every page: the build's "content-security-policy.txt"
    // (made from the client's build settings), else one that allows the site's own origin only.
    const std::string& security_policy() const { return policy_; }

private:
    std::filesystem::path root_;
    std::string policy_;
};

}  // namespace orvex::http
