// The server's ticket sync: a page of 500 changed rows from a company of 50,000 tickets, read
// over HTTP from cursors all through the change order, against the same bytes answered as a
// fixed body through the same pipeline. Prints p50 and p95 of both and, last, the ratio of p95.
#include "app/server.hpp"
#include "bench_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using clock_type = std::chrono::steady_clock;

using bench::Client;
using bench::percentile;

}  // namespace

// Runs the server inside this process on a temporary data folder, fills it, then times both
// answers over HTTP from one client. The exit code is status, which turns 1 on a sync that is not
// 200 or a fixed body that is too short.
int main() {
    // The cursor range further down is 0 to tickets - 600, so BENCH_TICKETS has to be at least
    // 600.
    const int tickets =
        std::getenv("BENCH_TICKETS") ? std::atoi(std::getenv("BENCH_TICKETS")) : 50000;
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 200;
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("orvex-bench-sync-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    // Port 0 lets the system pick a free one; start() returns the port the client connects to.
    cfg.port = 0;
    cfg.demo = true;
    cfg.test_control = true;
    cfg.demo_password = "bench-pass";
    // ORVEX_BENCH_DATABASE=postgresql://… runs the same on PostgreSQL (bench/postgresql.sh).
    if (const char* url = std::getenv("ORVEX_BENCH_DATABASE"); url && *url) cfg.database = url;
    int status = 0;
    {
        orvex::Server server(cfg);
        auto port = server.start();
        auto& c = server.context().conn();
        {
            // One transaction around the whole load spares a commit for each row.
            orvex::db::Transaction tx(c);
            // The cursors below repeat this base as a literal; the two must stay equal, or since
            // would no longer fall on the loaded rows.
            const std::int64_t t0 = 1767225600000;
            const std::string description =
                "Заявитель сообщает, что лифт остановился между 5 и 6 этажами. В кабине двое "
                "взрослых. Требуется "
                "срочная эвакуация и осмотр лебедки, дверей шахты и контроллера станции "
                "управления.";
            const std::string timeline =
                R"([{"id":"e1","type":"created","timestamp":"2026-01-01T00:00:00.000Z","actor":"Смирнова Ольга Игоревна"},)"
                R"({"id":"e2","type":"mechanicAssigned","title":"Кузнецов Иван Сергеевич","timestamp":"2026-01-01T00:05:00.000Z"}])";
            for (int i = 0; i < tickets; ++i) {
                char id[40];
                std::snprintf(id, sizeof id, "b0000000-0000-4000-8000-%012d", i);
                // Rows lie one minute apart, and change_stamp takes the same value as updated_at,
                // so the change order is the insertion order and row 1000 has t0 + 60,000,000 ms.
                std::int64_t at = t0 + std::int64_t{i} * 60000;
                c.execute(
                    "INSERT INTO tickets (id, company_id, short_number, object_id, object_name, "
                    "lift_id, lift_name, "
                    "description, ticket_type, status, created_at, updated_at, creator_id, "
                    "creator_name, "
                    "assigned_mechanic_id, assigned_mechanic_name, timeline, change_stamp) VALUES "
                    "(?, 'demo', ?, ?, ?, ?, ?, ?, 'stuck', 'in_progress', ?, ?, '2', 'Смирнова "
                    "Ольга Игоревна', '3', "
                    "'Кузнецов Иван Сергеевич', ?, ?)",
                    {std::string(id), std::int64_t{100000 + i}, "obj-" + std::to_string(i % 400),
                     "г. Новосибирск, ул. Красный проспект, д. " + std::to_string(i % 300),
                     "lift-" + std::to_string(i % 1200), "Подъезд " + std::to_string(i % 8),
                     description, at, at, timeline, at});
            }
            // Brings the company's counter level with the rows just written: the last short number
            // used is 100000 + tickets - 1 and the last stamp t0 + (tickets - 1) * 60000, both
            // below the stored values. The upsert also covers a counter row that already exists.
            c.execute(
                "INSERT INTO ticket_counters (company_id, last_number, last_stamp) VALUES ('demo', "
                "?, ?) "
                "ON CONFLICT (company_id) DO UPDATE SET last_number = excluded.last_number, "
                "last_stamp = "
                "excluded.last_stamp",
                {std::int64_t{100000 + tickets}, t0 + std::int64_t{tickets} * 60000});
            tx.commit();
        }
        // The planner statistics a database of this size has had for long (autovacuum gathers
        // them a minute after a load like this one; the copy tool does at its end).
        if (c.dialect() == orvex::db::Dialect::postgresql) c.exec_script("ANALYZE");
        Client client(port);
        auto login = client.send(bhttp::verb::post, "/api/v1/auth/login", {},
                                 R"({"login":"dispatcher","password":"bench-pass"})");
        auto token =
            std::string(json::parse(login.body()).as_object().at("access_token").as_string());

        // The baseline answers the same bytes as a typical page.
        auto sample = client.send(
            bhttp::verb::get,
            "/api/v1/tickets/sync?since=" + orvex::iso8601(1767225600000 + 60000LL * 1000), token);
        auto page = json::parse(sample.body()).as_object();
        const auto rows = page.at("tickets").as_array().size();
        // From here on /__test/static answers these bytes, so both requests carry a body of
        // similar size and differ in the work behind it.
        client.send(bhttp::verb::put, "/__test/static", {}, sample.body());

        // The fixed seed makes repeated runs with the same build and ticket count ask for the same
        // cursors.
        std::mt19937 rng(20261218);
        // Keeps the last rows out of reach as starting points, so a full page of 500 follows each
        // cursor: with 50,000 tickets the highest is row 49,400, with 599 rows after it.
        std::uniform_int_distribution<int> at(0, tickets - 600);
        std::vector<double> sync_ms, fixed_ms;
        // The two requests alternate, so a slow spell of the machine falls on both series alike.
        for (int r = 0; r < rounds; ++r) {
            auto since = orvex::iso8601(1767225600000 + std::int64_t{at(rng)} * 60000);
            auto t = clock_type::now();
            auto res = client.send(bhttp::verb::get, "/api/v1/tickets/sync?since=" + since, token);
            sync_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - t).count());
            // The loop ends at the first failure, and with status 1 no figures are printed.
            if (res.result_int() != 200) {
                std::fprintf(stderr, "sync answered %u\n", res.result_int());
                status = 1;
                break;
            }
            t = clock_type::now();
            auto fixed = client.send(bhttp::verb::get, "/__test/static", {});
            fixed_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - t).count());
            // Guards the baseline: an error answer or a cut body would be quick and make the ratio
            // meaningless. The run then counts as failed, though the loop goes on.
            if (fixed.body().size() < sample.body().size() / 2) status = 1;
        }
        if (status == 0) {
            std::printf("company: %d tickets; page: %zu rows, %.0f KB; %d requests each\n", tickets,
                        rows, static_cast<double>(sample.body().size()) / 1024.0, rounds);
            std::printf("sync page             p50 %8.2f ms   p95 %8.2f ms\n",
                        percentile(sync_ms, 0.5), percentile(sync_ms, 0.95));
            std::printf("fixed body (baseline) p50 %8.2f ms   p95 %8.2f ms\n",
                        percentile(fixed_ms, 0.5), percentile(fixed_ms, 0.95));
            std::printf("sync / fixed body (p95) %.2fx\n",
                        percentile(sync_ms, 0.95) / percentile(fixed_ms, 0.95));
        }
        // The server stops and leaves its scope before the folder is removed, since that folder is
        // its data directory.
        server.stop();
    }
    std::filesystem::remove_all(dir);
    return status;
}
