#pragma once
// Cross-origin rules: the shell's local origin and the browser dev origins on loopback.
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"

namespace orvex::http {

class Cors {
public:
    explicit Cors(std::vector<std::string> extra_origins = {}) : extra_(std::move(extra_origins)) {}
    bool allowed(std::string_view origin) const;
    // Adds the allow headers when the request came from an allowed origin.
    void apply(std::string_view origin, Response& res) const;
    // The answer to an OPTIONS preflight.
    Response preflight(const Request& req) const;

private:
    std::vector<std::string> extra_;
};

}  // namespace orvex::http
