/*
 * Declares the response builders that handlers use: JSON bodies with a chosen status, an empty
 * 204, errors in the ApiError shape, and raw bytes under a content type the caller names.
 */
#pragma once
#include <string_view>

#include "http/request.hpp"

namespace orvex::http {

Response json_response(unsigned status, const boost::json::value& body);
inline Response ok(const boost::json::value& body) { return json_response(200, body); }
inline Response created(const boost::json::value& body) { return json_response(201, body); }
Response no_content();
Response error_response(const ApiError& e);
Response error_response(unsigned status, std::string code, std::string message = {});
Response bytes_response(unsigned status, std::string_view content_type, std::string body);

}  // namespace orvex::http
