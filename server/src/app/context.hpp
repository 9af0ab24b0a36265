#pragma once
// What every area's handlers share: configuration, the database, the clock, the change
// notifier, the reference checks between areas, the mail outbox and the demo seeding hooks.
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/references.hpp"
#include "app/work_pool.hpp"
#include "db/database.hpp"

namespace orvex {

struct Config {
    // Stored files (and the SQLite database unless `database` names another).
    std::filesystem::path data_dir;
    // "sqlite:PATH" or "postgresql://…"; empty: SQLite in DATA/orvex.sqlite3.
    std::string database;
    std::string address = "127.0.0.1";
    std::uint16_t port = 8787;
    bool demo = false;
    bool test_control = false;
    std::optional<std::filesystem::path> site_dir;
    unsigned threads = 0;
    // Demo accounts' password; a setting rather than a constant in the code.
    std::string demo_password = "orvex-demo";
    std::vector<std::string> extra_origins;
    std::chrono::seconds access_token_ttl{15 * 60};
    std::chrono::seconds refresh_token_ttl{30 * 24 * 3600};
    // A connection that sends no complete request header within this time is closed.
    std::chrono::seconds request_timeout{10};
    std::size_t max_connections = 0;  // 0: from the process's descriptor limit
    // Bytes of stored files a company may hold.
    std::int64_t storage_quota = 20ll << 30;
    // Slow jobs (PDFs, exports, reports, imports): workers, and how many one company may have
    // running or waiting at once.
    unsigned heavy_workers = 0;  // 0: half the cores, at least 2
    unsigned heavy_jobs_per_company = 4;
    int login_attempts = 5;                 // failures before the lockout
    std::chrono::seconds lockout{15 * 60};  // how long the lockout lasts
    std::filesystem::path files_dir() const { return data_dir / "files"; }
    std::filesystem::path uploads_dir() const { return data_dir / "uploads"; }
    db::Location database_location() const;
};

// Wall clock that the test surface can pin or move; every expiry reads it.
class Clock {
public:
    using time_point = std::chrono::system_clock::time_point;
    time_point now() const;
    std::int64_t now_ms() const;
    void set(time_point t);  // pin to t (then it advances with real time)
    void advance(std::chrono::milliseconds d);
    void reset();

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::duration offset_{0};
};

// "2026-12-18T15:04:05.123Z"
std::string iso8601(std::int64_t ms);
std::optional<std::int64_t> parse_iso8601(const std::string& s);

struct DemoCompany {
    std::string company_id;
    std::string company_name;
    // role slug → user id of that role's demo employee
    std::map<std::string, std::int64_t> users_by_role;
};
using DemoSeeder = std::function<void(class Context&, const DemoCompany&)>;

// Told after commit that sessions ended (sign-out, password change or reset, a revoked device),
// so that their open connections close.
using SessionsEnded = std::function<void(const std::vector<std::int64_t>& session_ids)>;

using ChangePublisher =
    std::function<void(const std::string& company_id, const std::string& collection,
                       const boost::json::object& extra)>;

class Context {
public:
    explicit Context(Config config);

    Config config;
    db::Database db;
    Clock clock;
    // Areas register here which of their rows name other areas' records (app/references.hpp).
    References references;

    // Slow jobs run here, never on the io threads (accounts::add_heavy registers such routes).
    WorkPool work{config.heavy_workers, config.heavy_jobs_per_company};

    db::Connection& conn() { return db.connection(); }

    // Tells the company's connected clients that a collection changed. Call after commit.
    void publish_change(const std::string& company_id, const std::string& collection,
                        const boost::json::object& extra = {}) const;
    // The realtime area installs the publisher; until then changes go nowhere.
    void set_change_publisher(ChangePublisher p);
    void sessions_ended(const std::vector<std::int64_t>& session_ids) const;
    void set_sessions_ended_listener(SessionsEnded f);

    // Areas add their demo data; seeders run once, on the first start with --demo, in the
    // order added, each in its own transaction, after the demo company and its employees.
    void add_demo_seeder(std::string name, DemoSeeder seeder);
    const std::vector<std::pair<std::string, DemoSeeder>>& demo_seeders() const { return seeders_; }

    // Work that needs the migrated database, run by the server's start in the order added.
    void on_start(std::function<void(Context&)> hook) { start_hooks_.push_back(std::move(hook)); }
    const std::vector<std::function<void(Context&)>>& start_hooks() const { return start_hooks_; }

private:
    mutable std::mutex publisher_mutex_;
    ChangePublisher publisher_;
    SessionsEnded sessions_ended_;
    std::vector<std::pair<std::string, DemoSeeder>> seeders_;
    std::vector<std::function<void(Context&)>> start_hooks_;
};

// Puts a message into the outbox (this server sends no real mail; the test surface reads it).
void send_mail(Context& ctx, const std::string& to, const std::string& subject,
               const std::string& body);

// Random URL-safe text of `bytes` random bytes (base64url without padding).
std::string random_token(std::size_t bytes = 32);
std::string sha256_hex(std::string_view data);

}  // namespace orvex
