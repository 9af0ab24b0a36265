/*
 * Builds the replies that handlers hand back, and reads the JSON body and bearer token out of a
 * request. Both error_response forms end in json_response, so an error carries the same content
 * type and no-store header as a normal JSON reply. On the reading side json_object builds on json,
 * and bad input leaves as an exception for the router's wrappers to turn into a reply.
 */
#include "http/response.hpp"

namespace orvex::http {

Response json_response(unsigned status, const boost::json::value& body) {
    // Beast writes the HTTP version as major * 10 + minor, so 11 is HTTP/1.1.
    Response res{static_cast<bhttp::status>(status), 11};
    res.set(bhttp::field::content_type, "application/json; charset=utf-8");
    res.set(bhttp::field::cache_control, "no-store");
    res.body() = boost::json::serialize(body);
    return res;
}

Response no_content() {
    Response res{bhttp::status::no_content, 11};
    res.set(bhttp::field::cache_control, "no-store");
    return res;
}

Response error_response(const ApiError& e) { return json_response(e.status(), e.body()); }

Response error_response(unsigned status, std::string code, std::string message) {
    return error_response(ApiError(status, std::move(code), std::move(message)));
}

// Sets no Cache-Control, unlike the JSON replies; a caller that needs one adds it to the result.
Response bytes_response(unsigned status, std::string_view content_type, std::string body) {
    Response res{static_cast<bhttp::status>(status), 11};
    res.set(bhttp::field::content_type, content_type);
    res.body() = std::move(body);
    return res;
}

bool is_json_type(std::string_view content_type) {
    // Without a ';' find gives npos and substr keeps the whole text. "Application/JSON ;
    // charset=utf-8" is cut to "Application/JSON ", trimmed, and then matches because case is
    // ignored.
    auto base = content_type.substr(0, content_type.find(';'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    while (!base.empty() && base.front() == ' ') base.remove_prefix(1);
    return boost::beast::iequals(base, "application/json");
}

std::string Request::bearer_token(bool allow_query) const {
    auto auth = header(bhttp::field::authorization);
    // "Bearer " is 7 characters, so a longer value has something after the scheme.
    if (auth.size() > 7) {
        std::string_view scheme = auth.substr(0, 7);
        if (scheme == "Bearer " || scheme == "bearer ") {
            auto t = auth.substr(7);
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            return std::string(t);
        }
    }
    // Reached only when the header held no bearer scheme; a header token wins over the query.
    if (allow_query)
        if (auto q = query("token")) return *q;
    return {};
}

boost::json::value Request::json() const {
    const auto& b = raw.body();
    // Tested before the content type, so a request with a blank body needs no Content-Type.
    if (b.find_first_not_of(" \t\r\n") == std::string::npos) return boost::json::object{};
    // A page of another site can post a plain form or text, never application/json without a
    // preflight; a JSON body under another type is refused, so no such page can sign in or write.
    if (!is_json_type(header(bhttp::field::content_type)))
        throw ApiError(415, "unsupported_media_type",
                       "Тело запроса должно быть в формате JSON (Content-Type: application/json).");
    boost::system::error_code ec;
    auto v = boost::json::parse(b, ec);
    if (ec) throw bad_request("invalid_json", "request body is not valid JSON");
    return v;
}

boost::json::object Request::json_object() const {
    auto v = json();
    if (!v.is_object()) throw bad_request("invalid_json", "request body must be a JSON object");
    return std::move(v.as_object());
}

}  // namespace orvex::http
