// The maintenance plan of a company of 3,000 lifts: GET /maintenance/schedule and
// GET /maintenance/regime against the same bytes answered as a fixed body through the same
// pipeline (p95 ratio, goal <= 15x), and a real layout of the month against plain INSERTs of the
// same rows in one transaction (ratio, goal <= 5x).
#include "app/server.hpp"
#include "bench_client.hpp"
#include "db/database.hpp"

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

// Fractional milliseconds since t. It reads the steady clock, so moving the server's own clock
// below has no effect on the timings.
double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

}  // namespace

// Fixes the server's date, inserts the company, then makes two comparisons: reading the plan
// against a fixed body, and laying it out against bare inserts. Both report failures through
// status, so the cleanup at the end is still reached.
int main() {
    // Should be a multiple of three, because lift i is placed in house i / 3 and only lifts / 3
    // houses exist: 3,000 lifts fill 1,000 houses.
    const int lifts = std::getenv("BENCH_LIFTS") ? std::atoi(std::getenv("BENCH_LIFTS")) : 3000;
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 40;
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("orvex-bench-plan-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    cfg.port = 0;
    cfg.demo = true;
    cfg.test_control = true;
    cfg.demo_password = "bench-pass";
    int status = 0;
    {
        // Scoped to this block so that the server is destroyed before its directory is removed.
        orvex::Server server(cfg);
        auto port = server.start();
        auto& ctx = server.context();
        auto& c = ctx.conn();
        // A Wednesday in the middle of June 2026, so the layout has working days ahead.
        ctx.clock.set(std::chrono::system_clock::time_point(
            std::chrono::milliseconds(*orvex::parse_iso8601("2026-06-03T06:00:00.000Z"))));
        // Taken after the clock is set, so the inserted rows carry the June date and not the real
        // one.
        const auto now = ctx.clock.now_ms();
        // Taken from the demo data, as the houses below need an existing user to be assigned to.
        auto mechanic = c.query_one(
                             "SELECT user_id FROM membership_roles mr JOIN roles r ON r.id = "
                             "mr.role_id WHERE mr.company_id = 'demo' AND r.slug = 'mechanic'")
                            ->integer("user_id");
        {
            // Houses and their assignments come before the lifts, and each lift before its regime,
            // so that a row refers only to rows already inserted. All of them are committed
            // together.
            orvex::db::Transaction tx(c);
            const int houses = lifts / 3;
            for (int h = 0; h < houses; ++h) {
                auto object = "bench-o" + std::to_string(h);
                c.execute(
                    "INSERT INTO objects (id, company_id, title, address, position, created_at, "
                    "updated_at) VALUES (?, 'demo', ?, ?, ?, ?, ?)",
                    {object, "Дом " + std::to_string(h),
                     "г. Томск, ул. Учебная, д. " + std::to_string(h), std::int64_t{1000 + h}, now,
                     now});
                // One mechanic gets every inserted house, so the whole layout below falls to a
                // single person.
                c.execute(
                    "INSERT INTO maintenance_assignments (company_id, object_id, mechanic_id, "
                    "assigned_at) VALUES ('demo', ?, ?, ?)",
                    {object, mechanic, now});
            }
            for (int i = 0; i < lifts; ++i) {
                auto id = "bench-l" + std::to_string(i);
                c.execute(
                    "INSERT INTO lifts (id, company_id, object_id, location, model_name, "
                    "factory_number, registration_number, capacity, position, created_at, "
                    "updated_at) VALUES (?, 'demo', ?, ?, 'ПП-0411', ?, ?, 400, ?, ?, ?)",
                    {id, "bench-o" + std::to_string(i / 3), "Подъезд " + std::to_string(i % 3 + 1),
                     "F-" + std::to_string(i), "77-" + std::to_string(i), std::int64_t{i % 3}, now,
                     now});
                char anchor[16];
                // Anchor months cycle through the year: lift 0 starts from January, lift 17 from
                // June. With 3,000 lifts, each month is the anchor of 250, so the lifts don't all
                // stand at the same point of the yearly cycle.
                std::snprintf(anchor, sizeof anchor, "2026-%02d-01", i % 12 + 1);
                c.execute(
                    "INSERT INTO maintenance_regimes (company_id, lift_id, effective_from, "
                    "anchor_date, source, avoid_weekend, created_at) VALUES ('demo', ?, "
                    "'2024-01-01', ?, 'house', 1, ?)",
                    {id, std::string(anchor), now});
            }
            tx.commit();
        }
        Client login_client(port);
        auto login = login_client.send(bhttp::verb::post, "/api/v1/auth/login", {},
                                       R"({"login":"admin","password":"bench-pass"})");
        auto token =
            std::string(json::parse(login.body()).as_object().at("access_token").as_string());

        // Kept for the measured requests and the steps around them; the login had its own
        // connection.
        Client client(port);
        // Fetches the target once, hands its body to the test path, then times both in turn. A
        // failed first fetch sets status and prints nothing; the other target is still measured,
        // but the layout runs are skipped.
        auto measure = [&](const std::string& target, const char* label) {
            auto sample = client.send(bhttp::verb::get, target, token);
            if (sample.result_int() != 200) {
                std::fprintf(stderr, "%s answered %u\n", label, sample.result_int());
                status = 1;
                return;
            }
            // Has to come before the loop, since the timed requests for the fixed body are meant
            // to return these bytes. Each call of measure supplies its own sample.
            client.send(bhttp::verb::put, "/__test/static", {}, sample.body());
            std::vector<double> real, fixed;
            // Real and fixed requests alternate on the same connection, so their p95 values
            // reflect the same conditions. With 40 rounds, that is the second slowest of each.
            for (int r = 0; r < rounds; ++r) {
                auto t = clock_type::now();
                client.send(bhttp::verb::get, target, token);
                real.push_back(ms_since(t));
                t = clock_type::now();
                client.send(bhttp::verb::get, "/__test/static", {});
                fixed.push_back(ms_since(t));
            }
            std::printf("%-22s %6.0f KB  p95 %8.2f ms   fixed body p95 %8.2f ms\n", label,
                        static_cast<double>(sample.body().size()) / 1024.0, percentile(real, 0.95),
                        percentile(fixed, 0.95));
            std::printf("%s / fixed body (p95) %.2fx (goal <= 15x)\n", label,
                        percentile(real, 0.95) / percentile(fixed, 0.95));
        };
        std::printf("company: %d lifts in %d houses; %d requests each\n", lifts, lifts / 3, rounds);
        measure("/api/v1/maintenance/schedule?period=2026-06", "schedule");
        measure("/api/v1/maintenance/regime", "regime");

        // The real layout against plain INSERTs of the same rows in one transaction.
        std::vector<double> layout_ms, insert_ms;
        // The primary key makes the plain inserts maintain an index too, so they aren't compared
        // as writes to a bare heap of rows.
        c.exec_script(
            "CREATE TABLE bench_plan_days (company_id TEXT, lift_id TEXT, period TEXT, produces "
            "TEXT, planned_date TEXT, shifted INTEGER, updated_at INTEGER, PRIMARY KEY "
            "(company_id, lift_id, period, produces))");
        for (int r = 0; r < 5 && status == 0; ++r) {
            // Every run lays out the month afresh: no stored days, no next dates.
            c.execute("DELETE FROM maintenance_plan_days WHERE company_id = 'demo'");
            c.execute("UPDATE lifts SET next_service_date = NULL WHERE company_id = 'demo'");
            // Started after the reset, so only the request itself is timed and not the two
            // statements that clear the month.
            auto t = clock_type::now();
            // dryRun is false because the rows have to be stored: they are read back below and
            // become the input of the plain inserts.
            auto res = client.send(bhttp::verb::post, "/api/v1/maintenance/plan/layout", token,
                                   R"({"period":"2026-06","dryRun":false})");
            layout_ms.push_back(ms_since(t));
            if (res.result_int() != 200) {
                std::fprintf(stderr, "layout answered %u: %s\n", res.result_int(),
                             res.body().c_str());
                status = 1;
                break;
            }
            // Reads the freshly laid out rows while no timer is running, so the insert time
            // doesn't include the query.
            auto rows = c.query(
                "SELECT lift_id, produces, planned_date FROM maintenance_plan_days WHERE "
                "company_id = 'demo' AND period = '2026-06'");
            // Every run inserts the same lifts for the same period, so rows left from the previous
            // run would collide on the primary key.
            c.execute("DELETE FROM bench_plan_days");
            t = clock_type::now();
            {
                // The commit falls before the sample is taken, so the plain side pays for making
                // its rows durable as well.
                orvex::db::Transaction tx(c);
                for (const auto& row : rows)
                    c.execute(
                        "INSERT INTO bench_plan_days (company_id, lift_id, period, produces, "
                        "planned_date, shifted, updated_at) VALUES ('demo', ?, '2026-06', ?, ?, 0, "
                        "?)",
                        {row.text("lift_id"), row.text("produces"), row.text("planned_date"), now});
                tx.commit();
            }
            insert_ms.push_back(ms_since(t));
            // Printed for the first run only. The month is cleared before every run, so one count
            // is enough to show the size of the work.
            if (r == 0) std::printf("layout: %zu rows laid out\n", rows.size());
        }
        // After a failure the lists may be empty or of unequal length, so no medians or ratio are
        // printed.
        if (status == 0) {
            std::printf("layout (HTTP)          median %8.2f ms   plain INSERTs median %8.2f ms\n",
                        percentile(layout_ms, 0.5), percentile(insert_ms, 0.5));
            // Five runs put the median at index 2, so one slow layout or insert pass doesn't set
            // the ratio.
            std::printf("layout / plain INSERTs %.2fx (goal <= 5x)\n",
                        percentile(layout_ms, 0.5) / percentile(insert_ms, 0.5));
        }
        server.stop();
    }
    // Runs after the server's block has ended, also when status reports a failure. This overload
    // throws if it can't delete the directory.
    std::filesystem::remove_all(dir);
    return status;
}
