/*
 * Carries a failed request from the place that detects it to the HTTP answer as one exception type
 * with a status, a code, an optional text and extra fields. The helpers below build it with a
 * fixed status, and callers throw what they return. body() turns it into the JSON object for the
 * client.
 */
#pragma once
// The one error shape of the API: {"error": code, "message"?: text, ...extra}.
#include <boost/json.hpp>
#include <stdexcept>
#include <string>

namespace orvex::http {

class ApiError : public std::runtime_error {
public:
    // The base class copies the code before it is moved into code_, so what() returns the code,
    // not the message.
    ApiError(unsigned status, std::string code, std::string message = {},
             boost::json::object extra = {})
        : std::runtime_error(code),
          status_(status),
          code_(std::move(code)),
          message_(std::move(message)),
          extra_(std::move(extra)) {}

    unsigned status() const noexcept { return status_; }
    const std::string& code() const noexcept { return code_; }
    const std::string& message_text() const noexcept { return message_; }
    const boost::json::object& extra() const noexcept { return extra_; }

    // Starts from the extra fields and sets "error" and "message" last, so an extra field of the
    // same name can't hide them. An empty message is left out: code "parts incomplete" with
    // missing [2] gives {"missing": [2], "error": "parts incomplete"}.
    boost::json::object body() const {
        boost::json::object o = extra_;
        o["error"] = code_;
        if (!message_.empty()) o["message"] = message_;
        return o;
    }

private:
    unsigned status_;
    std::string code_;
    std::string message_;
    boost::json::object extra_;
};

inline ApiError bad_request(std::string code = "invalid_request", std::string message = {},
                            boost::json::object extra = {}) {
    return ApiError(400, std::move(code), std::move(message), std::move(extra));
}
// A field that failed validation; `field` lets forms put the message under the right input.
inline ApiError invalid_field(std::string field, std::string message = {},
                              std::string code = "validation_error") {
    // The field name is sent twice, at the top level and inside "data", so clients can read it
    // from either place.
    boost::json::object extra;
    extra["field"] = field;
    extra["data"] = boost::json::object{{"field", field}};
    return ApiError(422, std::move(code), std::move(message), std::move(extra));
}
inline ApiError unauthorized(std::string code = "unauthorized", std::string message = {}) {
    return ApiError(401, std::move(code), std::move(message));
}
inline ApiError forbidden(std::string code = "forbidden", std::string message = {}) {
    return ApiError(403, std::move(code), std::move(message));
}
inline ApiError not_found(std::string code = "not_found", std::string message = {}) {
    return ApiError(404, std::move(code), std::move(message));
}
inline ApiError conflict(std::string code, std::string message = {}) {
    return ApiError(409, std::move(code), std::move(message));
}

}  // namespace orvex::http
