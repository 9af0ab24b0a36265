// The server benchmark's load client: N keep-alive connections, each sending GET requests back
// to back for a fixed time.
//   orvex-server-load --port P --path PATH [--token T] [--clients 50] [--seconds 5]
//     one run; prints requests per second and latency percentiles as JSON
//   orvex-server-load --port P --login L --password W [--clients 50] [--seconds 5]
//     the whole benchmark: signs in, makes GET /__test/static answer exactly the bytes of
//     GET /api/v1/users/me/capabilities, loads both and prints the ratio and p99
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using clock_type = std::chrono::steady_clock;

// One run's inputs and counters, shared by reference with the run's workers. The plain fields are
// filled in before a thread runs the io_context and are only read afterwards; the counters are
// atomic because handlers of different workers run on several threads at once.
struct Shared {
    std::string path, token;
    tcp::endpoint endpoint;
    clock_type::time_point stop_at;
    // Failed connects, writes and reads. A failure ends its worker's chain of requests, so with 50
    // clients this is at most 50.
    std::atomic<long> errors{0};
    // Answers with a status other than 200. Their latency is still recorded and the connection
    // goes on, so they are part of the request count too.
    std::atomic<long> bad_status{0};
};

// One connection with at most one request in flight. Each handler starts the next step as its last
// act, so the handlers of one worker never overlap and its members need no lock, whichever thread
// runs them. The handlers also hold a shared_ptr that keeps the worker alive.
class Worker : public std::enable_shared_from_this<Worker> {
public:
    Worker(net::io_context& ioc, Shared& s) : stream_(ioc), s_(s) {}
    void start() {
        // shared_from_this throws unless a shared_ptr already owns the worker, so start() cannot
        // be called on a stack object or from the constructor.
        stream_.async_connect(s_.endpoint, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->s_.errors++;
                return;
            }
            self->send();
        });
    }
    std::vector<double> latencies_us;

private:
    void send() {
        // The deadline is looked at only between requests: one in flight at stop_at is finished
        // and counted. Returning here queues no new work, which is how the io_context runs dry and
        // run() ends.
        if (clock_type::now() >= s_.stop_at) return;
        req_ = {http::verb::get, s_.path, 11};
        req_.set(http::field::host, "127.0.0.1");
        if (!s_.token.empty()) req_.set(http::field::authorization, "Bearer " + s_.token);
        req_.keep_alive(true);
        // Taken once the request is built, so a latency covers the write, the server's work and
        // the read of the whole answer.
        t0_ = clock_type::now();
        http::async_write(
            stream_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->s_.errors++;
                    return;
                }
                // Each answer is parsed into an empty message so that nothing of the previous one
                // remains. buf_ is kept, since a read may take in bytes past the end of a message.
                self->res_ = {};
                http::async_read(
                    self->stream_, self->buf_, self->res_,
                    [self](beast::error_code ec, std::size_t) {
                        if (ec) {
                            self->s_.errors++;
                            return;
                        }
                        if (self->res_.result_int() != 200) self->s_.bad_status++;
                        self->latencies_us.push_back(
                            std::chrono::duration<double, std::micro>(clock_type::now() - self->t0_)
                                .count());
                        // The next request waits for this answer, so the number of clients is also
                        // the upper bound on requests in flight.
                        self->send();
                    });
            });
    }
    beast::tcp_stream stream_;
    beast::flat_buffer buf_;
    http::request<http::empty_body> req_;
    http::response<http::string_body> res_;
    clock_type::time_point t0_;
    Shared& s_;
};

struct Result {
    std::size_t requests = 0;
    double rps = 0, p50_us = 0, p99_us = 0;
    long errors = 0, non_200 = 0;
    std::string json() const {
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "{\"requests\":%zu,\"rps\":%.1f,\"p50_us\":%.1f,\"p99_us\":%.1f,\"errors\":%"
                      "ld,\"non_200\":%ld}",
                      requests, rps, p50_us, p99_us, errors, non_200);
        return buf;
    }
};

// Blocks until the workers are done, then merges their figures. Each call has its own connections
// and counters. The Shared object is declared before the io_context and the workers because both
// may refer to it until they are destroyed.
Result run_load(const tcp::endpoint& ep, const std::string& path, const std::string& token,
                int clients, double seconds) {
    Shared s;
    s.path = path;
    s.token = token;
    s.endpoint = ep;
    net::io_context ioc;
    std::vector<std::shared_ptr<Worker>> workers;
    // The clock starts before the connects, and elapsed ends after the last answer, so the rate is
    // taken over the real span: 5.02 s, say, for a 5 s run.
    auto start = clock_type::now();
    s.stop_at = start + std::chrono::duration_cast<clock_type::duration>(
                            std::chrono::duration<double>(seconds));
    // The connects are queued before run() is called, because run() returns at once when there is
    // no work.
    for (int i = 0; i < clients; ++i) {
        workers.push_back(std::make_shared<Worker>(ioc, s));
        workers.back()->start();
    }
    // A few client threads keep the client from being the bottleneck.
    unsigned n = std::max(2u, std::min(4u, std::thread::hardware_concurrency() / 4));
    // The calling thread is one of the n, so n - 1 are started. 16 hardware threads give n = 4; 8
    // give 2, and so does an unknown count, reported as 0.
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i) threads.emplace_back([&] { ioc.run(); });
    ioc.run();
    // The latency vectors have no lock, so they may be read only after the join.
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    std::vector<double> all;
    for (auto& w : workers) all.insert(all.end(), w->latencies_us.begin(), w->latencies_us.end());
    std::sort(all.begin(), all.end());
    // Picks a value from the sorted list without interpolating: of 150 samples, p50 is index 75
    // and p99 is index 148. The min keeps the index inside the list, and an empty list gives 0.
    auto pct = [&](double p) {
        return all.empty()
                   ? 0.0
                   : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    Result r;
    r.requests = all.size();
    r.rps = all.size() / elapsed;
    r.p50_us = pct(0.50);
    r.p99_us = pct(0.99);
    r.errors = s.errors.load();
    r.non_200 = s.bad_status.load();
    return r;
}

// One request on its own connection.
http::response<http::string_body> fetch(const tcp::endpoint& ep, http::verb method,
                                        const std::string& target, const std::string& body,
                                        const std::string& token,
                                        const std::string& type = "application/json") {
    // Blocks until the answer is complete. Network failures are thrown, while the HTTP status is
    // left for the caller to check.
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(ep);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!body.empty()) req.set(http::field::content_type, type);
    req.body() = body;
    // Sets the length header from the body, so it has to follow the body assignment.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    return res;
}

int main(int argc, char** argv) {
    std::string path, token, login, password;
    int port = 8787, clients = 50;
    double seconds = 5;
    // Arguments are read as name and value pairs; a last name without a value is ignored, and so
    // is an unknown pair.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--port")
            port = std::stoi(v);
        else if (a == "--path")
            path = v;
        else if (a == "--token")
            token = v;
        else if (a == "--login")
            login = v;
        else if (a == "--password")
            password = v;
        else if (a == "--clients")
            clients = std::stoi(v);
        else if (a == "--seconds")
            seconds = std::stod(v);
    }
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    // A path selects the single run, even when a login is given too.
    if (!path.empty()) {
        std::printf("%s\n", run_load(ep, path, token, clients, seconds).json().c_str());
        return 0;
    }
    if (login.empty()) {
        std::cerr << "usage: orvex-server-load --port P (--path PATH [--token T] | --login L "
                     "--password W)\n"
                     "                         [--clients N] [--seconds S]\n";
        return 2;
    }
    try {
        auto signed_in = fetch(
            ep, http::verb::post, "/api/v1/auth/login",
            boost::json::serialize(boost::json::object{{"login", login}, {"password", password}}),
            "");
        if (signed_in.result_int() != 200) {
            std::cerr << "sign-in failed: " << signed_in.result_int() << " " << signed_in.body()
                      << "\n";
            return 1;
        }
        // A missing or non-text access_token throws and ends in the catch below.
        token = std::string(boost::json::parse(signed_in.body()).at("access_token").as_string());
        auto caps = fetch(ep, http::verb::get, "/api/v1/users/me/capabilities", "", token);
        auto put = fetch(ep, http::verb::put, "/__test/static", caps.body(), "");
        if (caps.result_int() != 200 || put.result_int() != 204) {
            std::cerr << "setup failed (is --test-control on?): " << caps.result_int() << " "
                      << put.result_int() << "\n";
            return 1;
        }
        // Equal bytes on both routes make the ratio show the cost of producing the answer, not of
        // sending a different amount.
        auto baseline_body = fetch(ep, http::verb::get, "/__test/static", "", "").body();
        if (baseline_body != caps.body()) {
            std::cerr << "the static answer differs from the capabilities answer\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "setup failed: " << e.what() << "\n";
        return 1;
    }
    run_load(ep, "/__test/static", "", clients, 1);  // warm-up
    auto baseline = run_load(ep, "/__test/static", "", clients, seconds);
    auto measured = run_load(ep, "/api/v1/users/me/capabilities", token, clients, seconds);
    std::printf("static answer:  %s\n", baseline.json().c_str());
    std::printf("capabilities:   %s\n", measured.json().c_str());
    if (measured.errors || measured.non_200) {
        std::printf("capabilities run had errors\n");
        return 1;
    }
    std::printf("capabilities p99: %.2f ms (static p99 %.2f ms)\n", measured.p99_us / 1000,
                baseline.p99_us / 1000);
    // 30,000 against 40,000 requests per second prints 0.75. The goal is only printed; the exit
    // code does not depend on it.
    std::printf("ratio capabilities/static: %.2f (goal >= 0.5)\n",
                baseline.rps > 0 ? measured.rps / baseline.rps : 0.0);
    return 0;
}
