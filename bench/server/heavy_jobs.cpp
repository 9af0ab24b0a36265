// Light requests while slow jobs run: p99 of GET /users/me from a few keep-alive clients while
// eight clients keep asking for the PDF journal of a company with ~7,400 tickets, against the
// p99 of the same light load with no export running. Prints both and, last, the ratio (goal ≤ 3).
#include "app/server.hpp"
#include "bench_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace json = boost::json;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

using bench::Client;
using bench::percentile;

// Light clients for `seconds`: the latencies of GET /users/me in ms.
std::vector<double> light_load(std::uint16_t port, const std::string& token, int clients,
                               double seconds) {
    // Guards all. Each thread gathers its samples in its own vector and takes the lock once at the
    // end, so no request waits for another thread's bookkeeping.
    std::mutex m;
    std::vector<double> all;
    std::vector<std::thread> threads;
    // One deadline for all the threads, fixed before they start. It is checked between requests,
    // so the last one of each thread may end after it.
    auto until = clock_type::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // Each thread needs its own client, since a client carries one request at a time.
            // Connecting uses up some of the window but enters no sample.
            Client c(port);
            std::vector<double> mine;
            while (clock_type::now() < until) {
                auto t0 = clock_type::now();
                auto res = c.send(bhttp::verb::get, "/api/v1/users/me", token);
                // Any other answer would put the latency of a failure among the samples, so the
                // whole run ends.
                if (res.result_int() != 200) std::abort();
                mine.push_back(
                    std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
                // The pause falls outside the sample and caps a client at about 200 requests a
                // second: four clients over 5 seconds give at most about 4,000 samples.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::lock_guard lock(m);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    for (auto& t : threads) t.join();
    return all;
}

}  // namespace

// Fills the demo company with tickets, measures the light load alone, then measures it again while
// the exporters run. The quiet run has to come first, before any exporter exists.
int main() {
    // Text that isn't a number reads as 0 here and in the next setting.
    const int tickets =
        std::getenv("BENCH_TICKETS") ? std::atoi(std::getenv("BENCH_TICKETS")) : 7400;
    const double seconds =
        std::getenv("BENCH_SECONDS") ? std::atof(std::getenv("BENCH_SECONDS")) : 5;
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("orvex-bench-heavy-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    cfg.port = 0;
    // The tickets below go into the company 'demo', and the login uses the password set on the
    // next line.
    cfg.demo = true;
    cfg.demo_password = "bench-pass";
    {
        // The enclosing block destroys the server before the data directory is removed.
        orvex::Server server(cfg);
        auto port = server.start();
        auto& c = server.context().conn();
        {
            // A single transaction holds all the inserts, so thousands of rows cost one commit.
            orvex::db::Transaction tx(c);
            const std::int64_t t0 = 1767225600000;  // 2026-01-01
            for (int i = 0; i < tickets; ++i) {
                char id[40];
                // The counter is padded to 12 digits, which gives a UUID-shaped id of 36
                // characters: i = 7 ends in 000000000007.
                std::snprintf(id, sizeof id, "c0000000-0000-4000-8000-%012d", i);
                // The widening comes before the product because 7,399 * 300,000 is about 2.2
                // billion, more than a 32-bit int holds. The last default ticket falls on 26
                // January, inside the exported month; 31 days at 288 tickets a day have room for
                // 8,928.
                std::int64_t at = t0 + std::int64_t{i} * 300000;  // every 5 min: 25 days
                c.execute(
                    "INSERT INTO tickets (id, company_id, short_number, object_id, object_name, "
                    "description, ticket_type, status, created_at, updated_at, timeline, "
                    "change_stamp) VALUES (?, 'demo', ?, ?, ?, ?, 'stuck', 'completed', ?, ?, "
                    "'[]', ?)",
                    {std::string(id), std::int64_t{200000 + i}, "obj-" + std::to_string(i % 400),
                     "г. Новосибирск, ул. Красный проспект, д. " + std::to_string(i % 300),
                     "Лифт остановился между этажами, в кабине пассажир.", at, at, at});
            }
            tx.commit();
        }
        Client client(port);
        auto login = client.send(bhttp::verb::post, "/api/v1/auth/login", {},
                                 R"({"login":"admin","password":"bench-pass"})");
        auto token =
            std::string(json::parse(login.body()).as_object().at("access_token").as_string());
        const std::string export_body =
            R"({"kind":"lift","from":"2026-01-01","to":"2026-01-31","journalNumber":"1"})";
        // One export before any timing shows that the request works and how large a journal is.
        auto probe = client.send(bhttp::verb::post, "/api/v1/tickets/export", token, export_body);
        if (probe.result_int() != 200) {
            std::fprintf(stderr, "export failed: %u %s\n", probe.result_int(),
                         probe.body().c_str());
            return 1;
        }
        std::printf("export: %zu KB of PDF per journal\n", probe.body().size() / 1024);

        constexpr int kLight = 4;
        auto idle = light_load(port, token, kLight, seconds);

        // Read by the exporters between requests only, so each one finishes its current export
        // before it ends.
        std::atomic<bool> stop{false};
        std::atomic<int> done{0}, refused{0};
        std::vector<std::thread> exporters;
        for (int i = 0; i < 8; ++i)
            exporters.emplace_back([&] {
                Client c(port);
                while (!stop) {
                    auto res =
                        c.send(bhttp::verb::post, "/api/v1/tickets/export", token, export_body);
                    if (res.result_int() == 200)
                        ++done;
                    else if (res.result_int() == 429) {
                        // A refusal is an expected answer under this load: it is counted, and the
                        // client waits before asking again. Statuses other than 200 and 429 abort
                        // the run.
                        ++refused;
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    } else
                        std::abort();
                }
            });
        // Gives the exporters time to connect and send their first requests, so the light load
        // meets them already at work.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto busy = light_load(port, token, kLight, seconds);
        // Set only after the light load has ended, so the exporters stay active for its whole
        // window. The counts printed below also include exports from the head start and those
        // completed after this flag.
        stop = true;
        for (auto& t : exporters) t.join();

        // With 4,000 samples, p99 is the one at index 3,960 of the sorted list, so about 40 slower
        // requests don't move it.
        const double p99_idle = percentile(idle, 0.99), p99_busy = percentile(busy, 0.99);
        std::printf("GET /users/me with no export: %zu requests, p50 %.2f ms, p99 %.2f ms\n",
                    idle.size(), percentile(idle, 0.5), p99_idle);
        std::printf(
            "GET /users/me while 8 clients export: %zu requests, p50 %.2f ms, p99 %.2f ms "
            "(%d exports done, %d refused with 429)\n",
            busy.size(), percentile(busy, 0.5), p99_busy, done.load(), refused.load());
        // The lower bound keeps the division defined when the quiet run has no samples and
        // percentile returns 0.
        std::printf("p99 ratio (exports / none): %.2f (goal <= 3)\n",
                    p99_busy / std::max(p99_idle, 0.001));
        server.stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
