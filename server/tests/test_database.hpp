#pragma once
// Which database the server tests run on: SQLite in the test's data folder (the default), or,
// with ORVEX_TEST_DATABASE=postgresql, a fresh PostgreSQL database per test in one throwaway
// cluster shared by the whole test binary (ORVEX_TEST_PG_DIR names a running one, as ctest's
// fixture starts it; otherwise the first test starts one and the last process exit stops it).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

#include "app/context.hpp"
#include "db/database.hpp"

namespace orvex::testing {

inline bool on_postgresql() {
    const char* v = std::getenv("ORVEX_TEST_DATABASE");
    return v && std::string(v) == "postgresql";
}

inline std::filesystem::path source_root() {
#ifdef ORVEX_SOURCE_DIR
    return ORVEX_SOURCE_DIR;
#else
    return std::filesystem::current_path();
#endif
}

inline std::string pg_uri(const std::string& cluster_dir, const std::string& database) {
    return "postgresql:///" + database + "?host=" + cluster_dir + "&user=orvex";
}

inline std::string run_cluster_tool(const std::string& args) {
    std::string cmd = (source_root() / "tools" / "pg-test-cluster").string() + " " + args;
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The cluster of this test process.
inline const std::string& pg_cluster_dir() {
    static std::string dir = [] {
        if (const char* d = std::getenv("ORVEX_TEST_PG_DIR"); d && *d) return std::string(d);
        std::string own = "/tmp/orvex-pg-" + std::to_string(::getpid());
        run_cluster_tool("start " + own);
        static struct Stop {
            std::string dir;
            ~Stop() { run_cluster_tool("stop " + dir); }
        } stop{own};
        return own;
    }();
    return dir;
}

// A new, migrated database in the shared cluster (copied from a template migrated once).
inline std::string fresh_pg_database() {
    const auto& dir = pg_cluster_dir();
    auto admin = db::open(db::Location::parse(pg_uri(dir, "postgres")));
    // Creations are serialized across the test processes of the cluster.
    admin->query("SELECT pg_advisory_lock(71)");
    struct Unlock {
        db::Connection& c;
        ~Unlock() {
            try {
                c.query("SELECT pg_advisory_unlock(71)");
            } catch (...) {
            }
        }
    } unlock{*admin};
    if (!admin->query_one("SELECT 1 FROM pg_database WHERE datname = 'orvex_template'")) {
        admin->exec_script("DROP DATABASE IF EXISTS orvex_template_build");
        admin->exec_script("CREATE DATABASE orvex_template_build");
        {
            auto t = db::open(db::Location::parse(pg_uri(dir, "orvex_template_build")));
            db::migrate(*t, db::embedded_migrations());
        }
        admin->exec_script("ALTER DATABASE orvex_template_build RENAME TO orvex_template");
    }
    std::random_device rd;
    std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(rd());
    admin->exec_script("CREATE DATABASE " + name + " TEMPLATE orvex_template");
    return pg_uri(dir, name);
}

// A new database without any table (for the copy into PostgreSQL).
inline std::string empty_pg_database() {
    auto admin = db::open(db::Location::parse(pg_uri(pg_cluster_dir(), "postgres")));
    std::random_device rd;
    std::string name = "e" + std::to_string(::getpid()) + "_" + std::to_string(rd());
    admin->exec_script("CREATE DATABASE " + name + " TEMPLATE template0");
    return pg_uri(pg_cluster_dir(), name);
}

// Drops the database a test used (its server stopped first).
inline void drop_test_database(const Config& cfg) {
    if (cfg.database.rfind("postgresql:", 0) != 0) return;
    auto name = cfg.database.substr(std::string("postgresql:///").size());
    name = name.substr(0, name.find('?'));
    try {
        auto admin = db::open(db::Location::parse(pg_uri(pg_cluster_dir(), "postgres")));
        admin->exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    } catch (...) {
    }
}

// Points a test server's configuration at the database of this run.
inline void use_test_database(Config& cfg) {
    if (on_postgresql()) cfg.database = fresh_pg_database();
}

}  // namespace orvex::testing
