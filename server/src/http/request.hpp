#pragma once
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/errors.hpp"

namespace orvex::http {

namespace bhttp = boost::beast::http;
using RawRequest = bhttp::request<bhttp::string_body>;
using Response = bhttp::response<bhttp::string_body>;

// "application/json", with or without parameters ("; charset=utf-8").
bool is_json_type(std::string_view content_type);

struct Request {
    RawRequest raw;
    std::string path;        // percent-decoded path, e.g. "/api/v1/objects/7"
    std::string route_path;  // the part matched by the router, e.g. "/objects/7"
    std::vector<std::pair<std::string, std::string>> query_items;
    std::unordered_map<std::string, std::string> params;  // from "{name}" segments
    boost::asio::ip::address remote;
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();

    bhttp::verb method() const { return raw.method(); }
    bool is_read() const {
        return raw.method() == bhttp::verb::get || raw.method() == bhttp::verb::head ||
               raw.method() == bhttp::verb::options;
    }
    std::string_view header(bhttp::field f) const {
        auto it = raw.find(f);
        return it == raw.end() ? std::string_view{} : std::string_view(it->value());
    }
    std::string_view header(std::string_view name) const {
        auto it = raw.find(name);
        return it == raw.end() ? std::string_view{} : std::string_view(it->value());
    }
    const std::string& body() const { return raw.body(); }

    // Last value of a query parameter (a later equal name replaces an earlier one).
    std::optional<std::string> query(std::string_view name) const {
        std::optional<std::string> out;
        for (const auto& [k, v] : query_items)
            if (k == name) out = v;
        return out;
    }
    const std::string& param(const std::string& name) const {
        auto it = params.find(name);
        if (it == params.end()) throw bad_request("invalid_request", "missing path parameter");
        return it->second;
    }
    bool loopback() const { return remote.is_loopback(); }

    // The JSON body; an empty body reads as an empty object. Bad JSON is a 400.
    boost::json::value json() const;
    boost::json::object json_object() const;
    // Bearer token from "Authorization", else the "token" query (file links).
    std::string bearer_token(bool allow_query = false) const;
};

}  // namespace orvex::http
