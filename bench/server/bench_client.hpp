/*
 * Talks HTTP/1.1 to a server on the local machine over one connection that stays open between
 * requests, and picks a percentile out of the collected timings. The constructor connects, so a
 * caller's timer around send covers only the request and its answer. Calls on one client go one
 * after another, since they share its stream and buffer.
 */
#pragma once
// The blocking keep-alive client and the percentile that the server benchmarks share.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

namespace bhttp = boost::beast::http;

struct Client {
    boost::asio::io_context io;
    boost::beast::tcp_stream stream{io};
    // Kept between calls, because a read may take in bytes beyond the end of one answer and the
    // next read must start with them.
    boost::beast::flat_buffer buffer;

    explicit Client(std::uint16_t port) {
        boost::asio::ip::tcp::resolver resolver(io);
        stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    }
    bhttp::response<bhttp::string_body> send(bhttp::verb method, const std::string& target,
                                             const std::string& token,
                                             const std::string& body = {}) {
        bhttp::request<bhttp::string_body> req{method, target, 11};
        req.set(bhttp::field::host, "127.0.0.1");
        req.keep_alive(true);
        if (!token.empty()) req.set(bhttp::field::authorization, "Bearer " + token);
        if (!body.empty()) {
            req.set(bhttp::field::content_type, "application/json");
            req.body() = body;
        }
        req.prepare_payload();
        bhttp::write(stream, req);
        // Exports and large fixed answers pass the parser's default 8 MiB limit.
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(512u << 20);
        bhttp::read(stream, buffer, parser);
        return parser.release();
    }
};

// Takes a copy, so sorting leaves the caller's samples in order. The index is p times the count,
// rounded down and capped at the last element: 31 samples at 0.5 give index 15, the true middle.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace bench
