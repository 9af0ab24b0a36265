#include "app/server.hpp"

#include <sqlite3.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <filesystem>
#include <iostream>

#include "accounts/demo.hpp"
#include "app/areas.hpp"
#include "files/files.hpp"

namespace orvex {

namespace fs = std::filesystem;

namespace {

bool disk_full(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::Error*>(&e))
        return (d->code() & 0xff) == SQLITE_FULL;
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e))
        return f->code() == std::errc::no_space_on_device;
    return false;
}

bool database_read_only(const std::exception& e) {
    const auto* d = dynamic_cast<const db::Error*>(&e);
    return d && ((d->code() & 0xff) == SQLITE_READONLY || (d->code() & 0xff) == SQLITE_CANTOPEN);
}

// The database as the operator named it (a PostgreSQL address without its password).
std::string ctx_db_name(const Config& cfg) {
    auto where = cfg.database_location();
    if (where.dialect == db::Dialect::sqlite) return where.target;
    auto url = where.target;
    if (auto at = url.find('@'); at != std::string::npos)
        if (auto colon = url.find(':', url.find("//") + 2); colon != std::string::npos && colon < at)
            url = url.substr(0, colon) + ":***" + url.substr(at);
    return url;
}

// What the operator reads when the start fails: the path or port, not the library's words.
std::string start_failure(const Config& cfg, const std::exception& e) {
    if (disk_full(e)) return "no space left on the disk of " + cfg.data_dir.string();
    if (database_read_only(e))
        return "the database " + ctx_db_name(cfg) + " cannot be written (read-only)";
    if (const auto* s = dynamic_cast<const boost::system::system_error*>(&e)) {
        auto where = "port " + std::to_string(cfg.port) + " on " + cfg.address;
        if (s->code() == boost::asio::error::address_in_use) return where + " is already in use";
        if (s->code() == boost::asio::error::access_denied)
            return "not allowed to listen on " + where;
        if (s->code().value() == EADDRNOTAVAIL)
            return "the address " + cfg.address + " is not one of this machine's";
        return "cannot listen on " + where + ": " + s->code().message();
    }
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e))
        return "cannot use the data folder " + f->path1().string() + ": " + f->code().message();
    if (dynamic_cast<const db::Error*>(&e))
        return "the database " + ctx_db_name(cfg) + " cannot be used";
    return e.what();
}

}  // namespace

Server::Server(Config config) : router_(config.test_control) {
    ctx_ = std::make_unique<Context>(std::move(config));
    register_areas(router_, *ctx_);
    // A transaction left open by a handler would hide every later change from this io thread's
    // connection and swallow its writes; end it and say where it came from.
    router_.set_after_handler([ctx = ctx_.get()](const http::Request& req) {
        auto& c = ctx->conn();
        if (!c.in_transaction()) return;
        std::cerr << "orvex-api: " << req.raw.method_string() << " " << req.path
                  << " left a database transaction open; rolled back\n";
        try {
            c.exec_script("ROLLBACK");
        } catch (...) {
        }
    });
    // A full disk or a database that cannot be written is the storage being unavailable, as
    // for uploads, not a fault of the request.
    http::set_failure_mapper([](const std::exception& e) -> std::optional<http::ApiError> {
        if (disk_full(e) || database_read_only(e))
            return http::ApiError(503, "storage_unavailable",
                                  "Хранилище файлов временно недоступно. Повторите позже.");
        return std::nullopt;
    });
}

Server::~Server() { stop(); }

std::uint16_t Server::start() {
    const auto& cfg = ctx_->config;
    // The SQLite file (or the PostgreSQL address, which a failed start never removes).
    const fs::path db_file = ctx_->db.location().target;
    const bool sqlite = ctx_->db.dialect() == db::Dialect::sqlite;
    std::error_code ec;
    const bool fresh_dir = !fs::exists(cfg.data_dir, ec);
    const bool fresh_db = sqlite && !fs::exists(db_file, ec);
    try {
        fs::create_directories(cfg.data_dir);
        auto& c = ctx_->conn();
        db::migrate(c, db::embedded_migrations());
        for (const auto& hook : ctx_->start_hooks()) hook(*ctx_);
        // A database that opens but cannot be written would fail every change later.
        {
            db::Transaction probe(c);  // rolled back: only the write is tried
            c.execute(
                "UPDATE schema_migrations SET name = name WHERE version = (SELECT MIN(version) "
                "FROM schema_migrations)");
        }
        fs::create_directories(cfg.files_dir());
        fs::create_directories(cfg.uploads_dir());
        files::sweep_unreferenced(*ctx_);
        if (cfg.demo) demo_logins_ = accounts::seed_demo(*ctx_);

        http::ListenerOptions lo;
        lo.address = cfg.address;
        lo.port = cfg.port;
        lo.threads = cfg.threads;
        lo.site_dir = cfg.site_dir;
        lo.extra_origins = cfg.extra_origins;
        lo.header_timeout = cfg.request_timeout;
        lo.max_connections = cfg.max_connections;
        listener_ = std::make_unique<http::Listener>(router_, lo);
        port_ = listener_->start();
    } catch (const std::exception& e) {
        auto message = start_failure(cfg, e);
        listener_.reset();
        // A start that failed leaves nothing it made: no empty database to be mistaken later
        // for the real one.
        if (fresh_db)
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                fs::remove(fs::path(db_file.string() + suffix), ec);
        if (fresh_db) {
            for (const auto& dir : {cfg.files_dir(), cfg.uploads_dir()})
                if (fs::is_empty(dir, ec)) fs::remove(dir, ec);
        }
        if (fresh_dir && fs::is_empty(cfg.data_dir, ec)) fs::remove(cfg.data_dir, ec);
        throw StartError(message);
    }
    return port_;
}

void Server::stop() {
    if (listener_) listener_->stop();
    ctx_->work.stop();
}

void Server::wait() {
    if (listener_) listener_->wait();
}

std::vector<std::string> list_routes() {
    Config cfg;
    cfg.data_dir = fs::temp_directory_path() / "orvex-routes-unused";
    cfg.test_control = false;
    http::Router router(false);
    Context ctx(cfg);  // the database file is opened only on first use; routes never touch it
    register_areas(router, ctx);
    return router.list();
}

}  // namespace orvex
