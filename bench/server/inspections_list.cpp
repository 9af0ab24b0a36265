// The inspection list of a company with 10,000 inspection rows: the last page of
// GET /inspections (limit 200) against the first page of the same query (p95 ratio, goal <= 3x),
// so that paging deep into a year's journal stays as quick as its start.
#include "app/server.hpp"
#include "bench_client.hpp"
#include "db/database.hpp"

#include <boost/beast/http.hpp>
#include <boost/json.hpp>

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
using clock_type = std::chrono::steady_clock;

// Elapsed milliseconds with their fraction. The steady clock isn't affected by changes to the
// system time.
double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

}  // namespace

// Inserts the rows straight into the database, then times the first and the last page over HTTP.
// Failures after the login are recorded in status, so the cleanup at the end still runs.
int main() {
    // Without the variables the run uses 10,000 rows and 40 rounds; text that isn't a number reads
    // as 0.
    const int rows = std::getenv("BENCH_ROWS") ? std::atoi(std::getenv("BENCH_ROWS")) : 10000;
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 40;
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("orvex-bench-inspections-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    cfg.port = 0;
    cfg.demo = true;
    cfg.demo_password = "bench-pass";
    int status = 0;
    {
        // Lives in its own block, so it is destroyed before its data directory is deleted.
        orvex::Server server(cfg);
        auto port = server.start();
        auto& ctx = server.context();
        auto& c = ctx.conn();
        const auto now = ctx.clock.now_ms();
        const int lifts = 100;
        {
            // Parents go in first: lifts name the objects above them, and inspections name the
            // lifts. One commit covers them all.
            orvex::db::Transaction tx(c);
            for (int h = 0; h < lifts / 4; ++h)
                c.execute(
                    "INSERT INTO objects (id, company_id, title, address, position, created_at, "
                    "updated_at) VALUES (?, 'demo', ?, ?, ?, ?, ?)",
                    {"bench-o" + std::to_string(h), "Дом " + std::to_string(h),
                     "ул. Учебная, д. " + std::to_string(h), std::int64_t{1000 + h}, now, now});
            // Four lifts share a house, so 100 lifts need 25 objects: lift 7 belongs to bench-o1
            // and is the fourth entrance there.
            for (int i = 0; i < lifts; ++i)
                c.execute(
                    "INSERT INTO lifts (id, company_id, object_id, location, registration_number, "
                    "position, created_at, updated_at) VALUES (?, 'demo', ?, ?, ?, ?, ?, ?)",
                    {"bench-l" + std::to_string(i), "bench-o" + std::to_string(i / 4),
                     "Подъезд " + std::to_string(i % 4 + 1), "77-" + std::to_string(i),
                     std::int64_t{i % 4}, now, now});
            // Makes sure that the company has a counter row and leaves an existing one as it is.
            // The inspections below set their short ids themselves, from 1 up, and don't advance
            // the counter.
            c.execute(
                "INSERT INTO inspection_counters (company_id, last_number) VALUES ('demo', 0) "
                "ON CONFLICT (company_id) DO NOTHING");
            for (int r = 0; r < rows; ++r) {
                char day[16];
                // Days stop at 28, so the date exists in every month: r = 13 gives 2025-02-14.
                // Month and day repeat together after 84 rows, so 10,000 rows put about 119 on
                // each date.
                std::snprintf(day, sizeof day, "2025-%02d-%02d", r % 12 + 1, r % 28 + 1);
                // Every third row, starting with r = 0, stays planned and has null in its
                // inspection time, date and result; the others are done on the planned day.
                const bool done = r % 3 != 0;
                // The period is the first seven characters of the date, such as 2025-02, so the
                // two columns agree.
                c.execute(
                    "INSERT INTO inspections (id, company_id, short_id, lift_id, planned_date, "
                    "period, status, inspected_at, inspected_date, result, inspector_name, "
                    "signed_by_name, created_at, updated_at) VALUES (?, 'demo', ?, ?, ?, ?, ?, ?, "
                    "?, ?, 'Кузнецов И. С.', 'Кузнецов И. С.', ?, ?)",
                    {"bench-i" + std::to_string(r), std::int64_t{r + 1},
                     "bench-l" + std::to_string(r % lifts), std::string(day),
                     std::string(day).substr(0, 7), std::string(done ? "done" : "planned"),
                     done ? orvex::db::Value(now) : orvex::db::Value(nullptr),
                     done ? orvex::db::Value(std::string(day)) : orvex::db::Value(nullptr),
                     done ? orvex::db::Value(std::string("Замечаний нет"))
                          : orvex::db::Value(nullptr),
                     now, now});
            }
            tx.commit();
        }
        bench::Client login_client(port);
        auto login = login_client.send(bhttp::verb::post, "/api/v1/auth/login", {},
                                       R"({"login":"admin","password":"bench-pass"})");
        auto token =
            std::string(json::parse(login.body()).as_object().at("access_token").as_string());

        // The timed requests share this one connection, opened before the first timer starts.
        bench::Client client(port);
        // The range spans the whole year in which the rows were dated, so every inserted row falls
        // within it.
        const std::string base =
            "/api/v1/inspections?from=2025-01-01&to=2025-12-31&includeVoided=1&limit=200&offset=";
        // Integer division rounds down to a page start: 10,000 rows give 9,800, the start of a
        // full page. Without the minus one the offset would be 10,000, just past the last inserted
        // row.
        const auto last_offset = std::to_string((rows - 1) / 200 * 200);
        std::vector<double> first, last;
        // The two pages take turns within a round, so a slow spell of the machine affects both
        // sets of samples and not just one.
        for (int r = 0; r < rounds && status == 0; ++r) {
            auto t = clock_type::now();
            auto a = client.send(bhttp::verb::get, base + "0", token);
            first.push_back(ms_since(t));
            t = clock_type::now();
            auto b = client.send(bhttp::verb::get, base + last_offset, token);
            last.push_back(ms_since(t));
            // Both samples are already stored at this point, but a failed status ends the loop and
            // suppresses the printed results, so they are never reported.
            if (a.result_int() != 200 || b.result_int() != 200) {
                std::fprintf(stderr, "the list answered %u / %u\n", a.result_int(), b.result_int());
                status = 1;
            }
        }
        if (status == 0) {
            std::printf("inspections: %d rows; %d requests each\n", rows, rounds);
            // With 40 rounds, p95 is index 38 of the sorted samples, the second slowest, so a
            // single outlier doesn't decide the result.
            std::printf("first page p95 %8.2f ms   last page (offset %s) p95 %8.2f ms\n",
                        bench::percentile(first, 0.95), last_offset.c_str(),
                        bench::percentile(last, 0.95));
            std::printf("last page / first page (p95) %.2fx (goal <= 3x)\n",
                        bench::percentile(last, 0.95) / bench::percentile(first, 0.95));
        }
        server.stop();
    }
    // This overload throws if the removal fails. The server is gone by now, as its block has
    // ended.
    std::filesystem::remove_all(dir);
    return status;
}
