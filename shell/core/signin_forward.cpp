/*
 * Decides whether a navigation is a sign-in returning to the public site and, if so, builds the
 * local address that replaces it. signInForwardTarget passes the address to splitAddress, which
 * cuts it into scheme, host, path and query without decoding anything, then tests host, path and
 * query in turn. A failed test gives nullopt. No state is kept between calls.
 */
#include "signin_forward.h"

#include <cctype>

namespace orvex::shell {

std::optional<AddressParts> splitAddress(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(address[0]))) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    AddressParts parts;
    for (char c : address.substr(0, colon)) {
        parts.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view rest = address.substr(colon + 1);
    // The fragment is cut off before the rest is split, so a "/" or "?" inside it cannot be taken
    // for a path or query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        rest = rest.substr(0, hash);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The host starts after the last "@": "//a@b@c/" gives "c".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        // A bracketed IPv6 host has colons of its own, so it is kept through "]": "[::1]:80" gives
        // "[::1]". For other hosts the last colon starts the port.
        if (!host.empty() && host.front() == '[') {
            const auto close = host.find(']');
            host = host.substr(0, close == std::string_view::npos ? host.size() : close + 1);
        } else if (const auto port = host.rfind(':'); port != std::string_view::npos) {
            host = host.substr(0, port);
        }
        if (!host.empty()) {
            std::string lowered;
            for (char c : host) {
                lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
            parts.host = std::move(lowered);
        }
    }
    const auto q = rest.find('?');
    parts.path = std::string(rest.substr(0, q));
    if (q != std::string_view::npos) parts.query = std::string(rest.substr(q + 1));
    return parts;
}

std::optional<std::string> signInForwardTarget(std::string_view address,
                                               std::string_view publicSiteHost,
                                               std::string_view localOrigin) {
    const auto parts = splitAddress(address);
    // The split host is already lower-cased, so publicSiteHost must be given in lower case to
    // match.
    if (!parts || !parts->host || *parts->host != publicSiteHost) return std::nullopt;
    // Trailing slashes are dropped, so "/login" and "/login//" both match, while "/" shrinks to
    // nothing and is refused.
    std::string_view path = parts->path;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path != "/login") return std::nullopt;
    if (!parts->query || parts->query->find("state=") == std::string::npos) return std::nullopt;
    return std::string(localOrigin) + "/login/?" + *parts->query;
}

}  // namespace orvex::shell
