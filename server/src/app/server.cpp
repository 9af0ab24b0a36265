#include "app/server.hpp"

#include <filesystem>
#include <iostream>

#include "accounts/demo.hpp"
#include "app/areas.hpp"

namespace orvex {

Server::Server(Config config) : router_(config.test_control) {
    std::filesystem::create_directories(config.data_dir);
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
}

Server::~Server() { stop(); }

std::uint16_t Server::start() {
    auto& c = ctx_->conn();
    db::migrate(c, db::embedded_migrations());
    std::filesystem::create_directories(ctx_->config.files_dir());
    std::filesystem::create_directories(ctx_->config.uploads_dir());
    if (ctx_->config.demo) demo_logins_ = accounts::seed_demo(*ctx_);

    http::ListenerOptions lo;
    lo.address = ctx_->config.address;
    lo.port = ctx_->config.port;
    lo.threads = ctx_->config.threads;
    lo.site_dir = ctx_->config.site_dir;
    lo.extra_origins = ctx_->config.extra_origins;
    listener_ = std::make_unique<http::Listener>(router_, lo);
    port_ = listener_->start();
    return port_;
}

void Server::stop() {
    if (listener_) listener_->stop();
}

void Server::wait() {
    if (listener_) listener_->wait();
}

std::vector<std::string> list_routes() {
    Config cfg;
    cfg.data_dir = std::filesystem::temp_directory_path() / "orvex-routes-unused";
    cfg.test_control = false;
    http::Router router(false);
    Context ctx(cfg);  // the database file is opened only on first use; routes never touch it
    register_areas(router, ctx);
    return router.list();
}

}  // namespace orvex
