/*
 * Decides which browser origins may read the server's answers and writes the headers that tell the
 * browser so. allowed() is the single test; apply() uses it for ordinary answers and preflight()
 * for the OPTIONS question sent before them.
 */
#include "http/cors.hpp"

#include <algorithm>
#include <cctype>

#include "http/response.hpp"

namespace orvex::http {

namespace {
// "http://127.0.0.1", "http://localhost" and "http://[::1]", with an optional numeric port.
bool loopback_http_origin(std::string_view origin) {
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        // A matching prefix is not enough: what follows must be nothing or a port, so a longer
        // host name that begins with "localhost" is refused.
        if (!origin.starts_with(host)) continue;
        auto rest = origin.substr(host.size());
        if (rest.empty()) return true;
        // A colon and one to five digits, so ":5173" fits.
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
        return std::all_of(rest.begin() + 1, rest.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    }
    return false;
}
}  // namespace

bool Cors::allowed(std::string_view origin) const {
    // A request without an Origin header comes here as empty text and gets no allow headers.
    if (origin.empty()) return false;
    if (origin == "orvex://app") return true;
    if (loopback_http_origin(origin)) return true;
    // Extra origins must match exactly, including scheme, port and letter case.
    return std::find(extra_.begin(), extra_.end(), origin) != extra_.end();
}

void Cors::apply(std::string_view origin, Response& res) const {
    if (!allowed(origin)) return;
    res.set(bhttp::field::access_control_allow_origin, origin);
    // The answer names the caller's origin, so a cache must keep answers for different origins
    // apart.
    res.set(bhttp::field::vary, "Origin");
    // Browser scripts can read only a few basic headers of a cross-origin answer unless the others
    // are listed here.
    res.set(bhttp::field::access_control_expose_headers,
            "Content-Range, Content-Length, Content-Disposition, Accept-Ranges, Retry-After, "
            "X-Orvex-Segmented");
}

Response Cors::preflight(const Request& req) const {
    auto origin = req.header(bhttp::field::origin);
    if (!allowed(origin)) return error_response(403, "cors_origin_denied");
    Response res{bhttp::status::no_content, 11};
    res.set(bhttp::field::access_control_allow_methods,
            "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    auto asked = req.header(bhttp::field::access_control_request_headers);
    // Only header names are echoed; anything else in the list is dropped.
    std::string headers;
    for (char c : asked)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ',' || c == ' ')
            headers += c;
    // The usual headers are named when the request asked for none or nothing was left after
    // filtering.
    res.set(
        bhttp::field::access_control_allow_headers,
        headers.empty() ? std::string("Authorization, Content-Type, Idempotency-Key") : headers);
    res.set(bhttp::field::access_control_max_age, "600");
    apply(origin, res);
    return res;
}

}  // namespace orvex::http
