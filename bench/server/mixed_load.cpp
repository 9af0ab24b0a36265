// The server under the cabinet's own traffic: N keep-alive clients, each signed in as one of the
// demo roles, repeating the calls of the cabinet's start (users/me, capabilities, a sync page)
// back to back and changing a ticket every few seconds, against the same clients sending the
// same number of requests to the static answer (GET /__test/static, the capabilities bytes).
//   orvex-server-mixed-load --port P[,P2...] --password W [--clients 50] [--seconds 30]
//                           [--baseline static|none]
// Prints both runs, then throughput and p99 against the static run. With several ports (processes
// on one database) the clients are spread over them in turn; --baseline none runs only the
// cabinet's traffic (after a 1 s warm-up), for a caller that compares runs of its own.
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = net::ip::tcp;
using clock_type = std::chrono::steady_clock;

namespace {

// These double as login names: setup signs in each one, and one refusal ends the program. Client i
// takes account i % 9, so 50 clients give the first five roles six clients each and the other four
// five.
const char* const kRoles[] = {"admin",  "dispatcher", "engineer", "manager", "chief",
                              "senior", "accountant", "uk",       "viewer"};
constexpr auto kChangeEvery = std::chrono::seconds(3);

// One signed-in role: what its cabinet start asks, and a ticket it may change (or none).
struct Account {
    std::string role, token;
    std::vector<std::string> paths;
    std::string ticket;
};

// One per client, written from that client's own handlers; run() adds them up after the threads
// are joined, so no lock is needed.
struct Totals {
    std::vector<double> latencies_us;
    long errors = 0, non_2xx = 0, changes = 0;
};

// One keep-alive connection with at most one operation pending: each handler starts the next step.
// So its handlers do not overlap, though several threads drive the io_context, and the members
// need neither lock nor strand. Each pending handler holds a shared_ptr to the client.
class Client : public std::enable_shared_from_this<Client> {
public:
    // The account is kept by reference, so the accounts vector must outlive the client. The first
    // change is offset in whole seconds, as kChangeEvery is an integer count: index 5 gives 15 /
    // 30 = 0 s, 15 gives 45 / 30 = 1 s and 25 gives 75 / 30 = 2 s.
    Client(net::io_context& ioc, const tcp::endpoint& ep, const Account& a, bool static_only,
           int index, clock_type::time_point stop_at)
        : stream_(ioc), ep_(ep), a_(a), static_only_(static_only), stop_at_(stop_at) {
        // Spread the changes of the clients over the interval.
        next_change_ = clock_type::now() + kChangeEvery * (index % 30) / 30;
    }
    // Needs a client already owned by a shared_ptr, so this cannot be done in the constructor. A
    // failed connect counts one error and ends this client while the others go on.
    void start() {
        stream_.async_connect(ep_, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->totals.errors++;
                return;
            }
            self->send();
        });
    }
    Totals totals;

private:
    void send() {
        const auto now = clock_type::now();
        // The time limit is checked between requests, so one already sent is still answered and
        // counted. Returning without a new operation ends the chain, and ioc.run() returns once
        // the last chain has ended.
        if (now >= stop_at_) return;
        http::request<http::string_body> req;
        req.version(11);
        req.set(http::field::host, "127.0.0.1");
        req.keep_alive(true);
        // The next change is timed from now, not from the moment it was due, so a slow answer is
        // not followed by a burst of overdue changes.
        const bool change = !a_.ticket.empty() && now >= next_change_;
        if (change) next_change_ = now + kChangeEvery;
        if (static_only_) {
            req.method(http::verb::get);
            req.target("/__test/static");
        } else if (change) {
            req.method(http::verb::patch);
            req.target("/api/v1/tickets/" + a_.ticket);
            req.set(http::field::content_type, "application/json");
            // The count rises when the request is built, so it means changes attempted; a refused
            // one shows up under non_2xx as well.
            req.body() = json::serialize(json::object{
                {"description", "Нагрузочная проверка " + std::to_string(++totals.changes)}});
        } else {
            req.method(http::verb::get);
            // step_ moves only on reads, so a change slips in without skipping a path: with three
            // paths the reads go 0, 1, 2, 0 whatever falls between them.
            req.target(a_.paths[step_++ % a_.paths.size()]);
        }
        if (!static_only_) req.set(http::field::authorization, "Bearer " + a_.token);
        req.prepare_payload();
        // async_write works on the message until its handler runs, so the request has to live in
        // the client and not on this function's stack. The latency starts at now, taken before the
        // request was built.
        req_ = std::move(req);
        t0_ = now;
        http::async_write(
            stream_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) {
                    self->totals.errors++;
                    return;
                }
                // The response starts empty for each answer, while buf_ is kept: a read may take
                // in bytes past the end of one message, and they belong to the next.
                self->res_ = {};
                http::async_read(
                    self->stream_, self->buf_, self->res_,
                    [self](beast::error_code ec, std::size_t) {
                        if (ec) {
                            self->totals.errors++;
                            return;
                        }
                        // An answer such as 403 (403 / 100 = 4) is counted but still gives a
                        // latency, and the client goes on; a network error gives no latency and
                        // ends the client.
                        if (self->res_.result_int() / 100 != 2) self->totals.non_2xx++;
                        self->totals.latencies_us.push_back(
                            std::chrono::duration<double, std::micro>(clock_type::now() - self->t0_)
                                .count());
                        self->send();
                    });
            });
    }
    beast::tcp_stream stream_;
    tcp::endpoint ep_;
    const Account& a_;
    bool static_only_;
    clock_type::time_point stop_at_, next_change_;
    std::size_t step_ = 0;
    beast::flat_buffer buf_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    clock_type::time_point t0_;
};

struct Result {
    double rps = 0, p50_ms = 0, p99_ms = 0;
    std::size_t requests = 0;
    long errors = 0, non_2xx = 0, changes = 0;
};

// Both lists must be non-empty, since clients are assigned by remainder: with two ports and nine
// accounts, client 0 and client 9 share a role but sit on different ports.
Result run(const std::vector<tcp::endpoint>& eps, const std::vector<Account>& accounts,
           int clients, double seconds, bool static_only) {
    net::io_context ioc;
    const auto start = clock_type::now();
    const auto stop_at = start + std::chrono::duration_cast<clock_type::duration>(
                                     std::chrono::duration<double>(seconds));
    std::vector<std::shared_ptr<Client>> all;
    for (int i = 0; i < clients; ++i) {
        all.push_back(std::make_shared<Client>(ioc, eps[i % eps.size()],
                                               accounts[i % accounts.size()], static_only, i,
                                               stop_at));
        all.back()->start();
    }
    // A quarter of the cores, kept between 2 and 4: 16 cores give 4 threads, 4 cores give 2, and
    // an unknown count of 0 also gives 2. The calling thread is one of them, so the loop starts at
    // 1.
    unsigned n = std::max(2u, std::min(4u, std::thread::hardware_concurrency() / 4));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i) threads.emplace_back([&] { ioc.run(); });
    ioc.run();
    // The join must come before the totals are read. The time is taken after it, so answers that
    // arrive past stop_at are matched by the time they took.
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    std::vector<double> lat;
    Result r;
    for (const auto& c : all) {
        lat.insert(lat.end(), c->totals.latencies_us.begin(), c->totals.latencies_us.end());
        r.errors += c->totals.errors;
        r.non_2xx += c->totals.non_2xx;
        r.changes += c->totals.changes;
    }
    std::sort(lat.begin(), lat.end());
    // Picks a sample from the sorted list without interpolation and turns microseconds into
    // milliseconds: 200 samples and p = 0.5 give index 100. The min keeps the index inside the
    // list.
    auto pct = [&](double p) {
        return lat.empty()
                   ? 0.0
                   : lat[std::min(lat.size() - 1, static_cast<std::size_t>(p * lat.size()))] /
                         1000.0;
    };
    r.requests = lat.size();
    r.rps = static_cast<double>(lat.size()) / elapsed;
    r.p50_ms = pct(0.5);
    r.p99_ms = pct(0.99);
    return r;
}

// A blocking request on a connection of its own. Network failures come out as exceptions, which
// main() turns into exit code 1; an HTTP error status is returned for the caller to judge.
http::response<http::string_body> fetch(const tcp::endpoint& ep, http::verb method,
                                        const std::string& target, const std::string& body,
                                        const std::string& token) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(ep);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    return res;
}

void print(const char* name, const Result& r) {
    std::printf(
        "%-22s %8.0f req/s  p50 %6.2f ms  p99 %6.2f ms  (%zu requests, %ld ticket changes, %ld "
        "errors, %ld not 2xx)\n",
        name, r.rps, r.p50_ms, r.p99_ms, r.requests, r.changes, r.errors, r.non_2xx);
}

}  // namespace

int main(int argc, char** argv) {
    std::string password, ports, baseline_kind = "static";
    int clients = 50;
    double seconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--port")
            ports = v;
        else if (a == "--baseline")
            baseline_kind = v;
        else if (a == "--password")
            password = v;
        else if (a == "--clients")
            clients = std::stoi(v);
        else if (a == "--seconds")
            seconds = std::stod(v);
    }
    std::vector<tcp::endpoint> eps;
    try {
        // For "8080,8081" the first comma is at 4, so the next piece starts at 5; there find()
        // returns npos, which min() turns into the length 9, and at = 10 ends the loop.
        for (std::size_t at = 0; at < ports.size();) {
            auto end = std::min(ports.find(',', at), ports.size());
            const int port = std::stoi(ports.substr(at, end - at));
            if (port <= 0 || port > 65535) throw std::out_of_range("port");
            eps.emplace_back(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
            at = end + 1;
        }
    } catch (const std::exception&) {
        // One bad port discards the ones before it too, which leads to the usage text and exit
        // code 2.
        eps.clear();
    }
    if (eps.empty() || password.empty() ||
        (baseline_kind != "static" && baseline_kind != "none")) {
        std::cerr << "usage: orvex-server-mixed-load --port P[,P2...] --password W [--clients N] "
                     "[--seconds S] [--baseline static|none]\n";
        return 2;
    }
    const bool with_static = baseline_kind == "static";
    // Sign-ins are kept in the database, so a token from the first process serves on all.
    const tcp::endpoint& ep = eps.front();
    std::vector<Account> accounts;
    std::string caps_body;
    try {
        int changers = 0;
        for (const char* role : kRoles) {
            auto in =
                fetch(ep, http::verb::post, "/api/v1/auth/login",
                      json::serialize(json::object{{"login", role}, {"password", password}}), "");
            if (in.result_int() != 200) {
                std::cerr << "sign-in of " << role << " failed: " << in.result_int() << "\n";
                return 1;
            }
            Account a;
            a.role = role;
            a.token = std::string(json::parse(in.body()).at("access_token").as_string());
            a.paths = {"/api/v1/users/me", "/api/v1/users/me/capabilities"};
            auto caps = fetch(ep, http::verb::get, "/api/v1/users/me/capabilities", "", a.token);
            if (caps_body.empty()) caps_body = caps.body();
            // The cabinet syncs tickets only for roles that may list them.
            auto sync = fetch(ep, http::verb::get, "/api/v1/tickets/sync", "", a.token);
            if (sync.result_int() == 200) {
                a.paths.push_back("/api/v1/tickets/sync");
                const auto answer = json::parse(sync.body());
                const auto& list = answer.at("tickets").as_array();
                // A ticket of its own to change, when the role may change one.
                for (std::size_t k = 0; k < list.size() && a.ticket.empty(); ++k) {
                    // Starting at changers spreads the roles over the list: with 2 changers and 5
                    // tickets the order is 2, 3, 4, 0, 1.
                    auto id = std::string(list[(k + changers) % list.size()].at("id").as_string());
                    auto probe = fetch(ep, http::verb::patch, "/api/v1/tickets/" + id,
                                       R"({"description":"Нагрузочная проверка"})", a.token);
                    // The probe is a real change, so a 200 proves the role may edit this ticket. A
                    // 403 is taken as a refusal for the role as a whole and ends the search; other
                    // statuses move on to the next ticket.
                    if (probe.result_int() == 200) a.ticket = id;
                    if (probe.result_int() == 403) break;
                }
                if (!a.ticket.empty()) ++changers;
            }
            std::printf(
                "%-10s %s%s\n", role,
                a.paths.size() == 3 ? "users/me, capabilities, sync" : "users/me, capabilities",
                a.ticket.empty() ? "" : "; changes a ticket every 3 s");
            accounts.push_back(std::move(a));
        }
        // Each port gets the body, because the static run spreads its clients over the whole list.
        for (const auto& each : with_static ? eps : std::vector<tcp::endpoint>{}) {
            if (fetch(each, http::verb::put, "/__test/static", caps_body, "").result_int() != 204) {
                std::cerr << "the static answer cannot be set (is --test-control on?)\n";
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "setup failed: " << e.what() << "\n";
        return 1;
    }
    if (!with_static) {
        run(eps, accounts, clients, 1, false);  // warm-up
        auto mixed = run(eps, accounts, clients, seconds, false);
        std::printf("%d clients over %zu process(es), %.0f s\n", clients, eps.size(), seconds);
        print("cabinet start + changes", mixed);
        if (mixed.errors || mixed.non_2xx) {
            std::printf("the run had errors\n");
            return 1;
        }
        return 0;
    }
    run(eps, accounts, clients, 1, true);  // warm-up
    auto baseline = run(eps, accounts, clients, seconds, true);
    auto mixed = run(eps, accounts, clients, seconds, false);
    std::printf("%d clients, %.0f s each run; static answer: %zu bytes (the capabilities answer)\n",
                clients, seconds, caps_body.size());
    print("static answer", baseline);
    print("cabinet start + changes", mixed);
    if (mixed.errors || mixed.non_2xx || baseline.errors) {
        std::printf("the runs had errors\n");
        return 1;
    }
    // The goals are printed for the reader; missing them does not change the exit code. A baseline
    // of zero prints 0 instead of dividing by it.
    std::printf("p99 mixed / static:        %.2fx (goal <= 3)\n",
                baseline.p99_ms > 0 ? mixed.p99_ms / baseline.p99_ms : 0.0);
    std::printf("throughput mixed / static: %.2f (goal >= 0.5)\n",
                baseline.rps > 0 ? mixed.rps / baseline.rps : 0.0);
    return 0;
}
