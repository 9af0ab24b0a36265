// The printed maintenance journal of 300 lifts with 12 completed rows each: POST
// /maintenance/export (a preview, so every run prints the same rows) against the same cells
// written as one plain table by pdf::Document in the same process (median ratio, goal <= 2x).
#include "app/server.hpp"
#include "bench_client.hpp"
#include "db/database.hpp"
#include "maintenance/area.hpp"
#include "pdf/pdf.hpp"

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

// Milliseconds since t with their fraction, on the clock that both sides of the comparison use.
double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

}  // namespace

// Inserts the lifts and their records, reads the printed cells back, then times the export and the
// plain table in turn. A refused export goes into status, so the server is still stopped and the
// directory removed.
int main() {
    // The lift count should be a multiple of three: lift i belongs to house i / 3, and only lifts
    // / 3 houses are inserted.
    const int lifts = std::getenv("BENCH_LIFTS") ? std::atoi(std::getenv("BENCH_LIFTS")) : 300;
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 5;
    // Also the number of months used for the dates below, so it can't exceed 12.
    const int per_lift = 12;
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("orvex-bench-journal-" + std::to_string(rd()));
    orvex::Config cfg;
    cfg.data_dir = dir;
    cfg.port = 0;
    cfg.demo = true;
    cfg.test_control = true;
    cfg.demo_password = "bench-pass";
    int status = 0;
    {
        // The block around the server ends before the data directory is deleted.
        orvex::Server server(cfg);
        auto port = server.start();
        auto& ctx = server.context();
        auto& c = ctx.conn();
        const auto now = ctx.clock.now_ms();
        // Only the benchmark's lifts are printed: the demo's own records go first.
        c.execute("DELETE FROM maintenance_records WHERE company_id = 'demo'");
        {
            // Houses, lifts and records share one commit, and each lift follows the house it
            // names.
            orvex::db::Transaction tx(c);
            for (int h = 0; h < lifts / 3; ++h)
                c.execute(
                    "INSERT INTO objects (id, company_id, title, address, position, created_at, "
                    "updated_at) VALUES (?, 'demo', ?, ?, ?, ?, ?)",
                    {"bench-o" + std::to_string(h), "Дом " + std::to_string(h),
                     "г. Томск, ул. Учебная, д. " + std::to_string(h), std::int64_t{1000 + h}, now,
                     now});
            for (int i = 0; i < lifts; ++i) {
                const auto id = "bench-l" + std::to_string(i);
                // Three entrances to a house: lift 4 is the second entrance of bench-o1. The
                // records below repeat this name and the factory number as the lift's name.
                const auto name = "Подъезд " + std::to_string(i % 3 + 1);
                c.execute(
                    "INSERT INTO lifts (id, company_id, object_id, location, model_name, "
                    "factory_number, registration_number, capacity, position, created_at, "
                    "updated_at) VALUES (?, 'demo', ?, ?, 'ПП-0411', ?, ?, 400, ?, ?, ?)",
                    {id, "bench-o" + std::to_string(i / 3), name, "F-" + std::to_string(i),
                     "77-" + std::to_string(i), std::int64_t{i % 3}, now, now});
                for (int m = 1; m <= per_lift; ++m) {
                    char date[16];
                    // The month comes from the record and the day from the lift, with days up to
                    // 28 so that February works too. Lift 30 is serviced on the 3rd of each month.
                    std::snprintf(date, sizeof date, "2025-%02d-%02d", m, i % 28 + 1);
                    // The records go through the program's own insert function and not through SQL
                    // written here, on the connection where the transaction is open. Months 3, 6,
                    // 9 and 12 become to3, so each lift has four of those and eight to1.
                    orvex::maintenance::insert_record(
                        c, now, "demo",
                        json::object{{"liftId", id},
                                     {"liftName", name + " · №F-" + std::to_string(i)},
                                     {"workType", m % 3 == 0 ? "to3" : "to1"},
                                     {"date", date},
                                     {"status", "completed"},
                                     {"performerId", "bench-mechanic"},
                                     {"performerName", "Кузнецов Иван Сергеевич"},
                                     {"report", "Работы выполнены по перечню ТО: осмотр кабины, "
                                                "дверей шахты, лебедки и тормоза; замечаний нет"}});
                }
            }
            tx.commit();
        }
        // Used for the login alone; the timed requests go over a second connection.
        bench::Client login_client(port);
        auto login = login_client.send(bhttp::verb::post, "/api/v1/auth/login", {},
                                       R"({"login":"admin","password":"bench-pass"})");
        auto token =
            std::string(json::parse(login.body()).as_object().at("access_token").as_string());
        // The range takes in the whole year of the inserted records, so both sides print all of
        // them.
        const std::string body = R"({"format":"pdf","from":"2025-01-01","to":"2025-12-31"})";

        // The same cells, read once, as one table of one document.
        std::vector<std::vector<std::string>> cells;
        // Read before the timing loop, so the plain table's time covers only building the
        // document, while the export's time also includes its HTTP round trip and whatever the
        // server does to gather its rows. The sixth, empty string fills the signature column.
        for (const auto& r : c.query(
                 "SELECT short_id, date, work_type, report, performer_name FROM "
                 "maintenance_records WHERE company_id = 'demo' ORDER BY lift_id, date"))
            cells.push_back({std::to_string(r.integer("short_id")), r.text("date"),
                             r.text("work_type"), r.text("report"), r.text("performer_name"), ""});
        // Six columns in the same order as the six strings of each row in cells.
        const std::vector<orvex::pdf::Column> columns{{"№", 0.5},          {"Дата", 0.9},
                                                      {"Вид работ", 1.1},  {"Выполненные работы", 3},
                                                      {"Исполнитель", 1.4}, {"Подпись", 0.9}};

        bench::Client client(port);
        std::vector<double> journal_ms, plain_ms;
        // These keep the sizes from the latest run.
        std::size_t journal_bytes = 0, plain_bytes = 0;
        // Each round times one export and then one plain table, so both medians come from the same
        // stretch of time.
        for (int r = 0; r < rounds; ++r) {
            auto t = clock_type::now();
            auto res =
                client.send(bhttp::verb::post, "/api/v1/maintenance/export?preview=1", token, body);
            journal_ms.push_back(ms_since(t));
            // Leaving the loop here skips the plain table of this round, so the two lists would
            // differ in length; a non-zero status keeps them from being printed.
            if (res.result_int() != 200) {
                std::fprintf(stderr, "export answered %u: %s\n", res.result_int(),
                             res.body().c_str());
                status = 1;
                break;
            }
            journal_bytes = res.body().size();
            t = clock_type::now();
            // A new document for each run, built inside the timed part. finish is inside it as
            // well, so the cost of producing the final bytes counts.
            orvex::pdf::Document doc(orvex::pdf::Document::Orientation::landscape);
            doc.title("Журнал технического обслуживания лифтов");
            doc.table(columns, cells);
            plain_bytes = doc.finish().size();
            plain_ms.push_back(ms_since(t));
        }
        if (status == 0) {
            // With the defaults, 300 lifts of 12 records make 3,600 rows, a check that the
            // deletion and the inserts left just the intended data.
            std::printf("journal: %d lifts x %d completed rows (%zu rows); %d runs each\n", lifts,
                        per_lift, cells.size(), rounds);
            // Five rounds put the median at index 2 of the sorted times, which leaves out a slow
            // first run.
            std::printf("maintenance export (HTTP) median %8.1f ms  %7.0f KB\n",
                        bench::percentile(journal_ms, 0.5),
                        static_cast<double>(journal_bytes) / 1024.0);
            std::printf("one plain table           median %8.1f ms  %7.0f KB\n",
                        bench::percentile(plain_ms, 0.5),
                        static_cast<double>(plain_bytes) / 1024.0);
            std::printf("maintenance journal / plain table %.2fx (goal <= 2x)\n",
                        bench::percentile(journal_ms, 0.5) / bench::percentile(plain_ms, 0.5));
        }
        server.stop();
    }
    // Throws if the directory can't be removed, in which case status isn't returned.
    std::filesystem::remove_all(dir);
    return status;
}
