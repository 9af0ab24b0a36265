// orvex-api --data DIR [--database URL] --port N [--demo] [--test-control] [--site DIR]
//           [--routes] [--copy-to URL]
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/server.hpp"

namespace {

// Goes to stderr even for --help, which leaves stdout to real output such as the route list.
void usage() {
    std::cerr
        << "usage: orvex-api --data DIR [--database URL] [--port N] [--demo] [--test-control]\n"
           "                 [--site DIR] [--address IP] [--threads N] [--cors-origin ORIGIN]...\n"
           "                 [--routes] [--copy-to URL] [--storage-quota GIB]\n"
           "  --data DIR        stored files; the SQLite database too unless --database says\n"
           "  --database URL    sqlite:FILE or postgresql://... (libpq URI)\n"
           "  --copy-to URL     copy the database into an empty one (postgresql://...), check\n"
           "                    the row counts per table and exit\n"
           "  --demo            seed the demo company on first start and print its logins\n"
           "  --demo-password   password of the demo accounts (or ORVEX_DEMO_PASSWORD)\n"
           "  --test-control    enable the loopback-only /__test/ surface\n"
           "  --site DIR        serve the built web client at / (browser mode)\n"
           "  --routes          print every method and path and exit\n"
           "  --storage-quota GIB  stored files allowed per company (default 20)\n";
}

}  // namespace

// Parses the options, then does one of three jobs: print the routes, copy the database, or serve
// until a signal comes. Exit code 2 means a bad command line, 1 a failure while copying, starting
// or running, 0 success.
int main(int argc, char** argv) {
    orvex::Config cfg;
    // Read before the options so that --demo-password overrides it; a variable set to nothing
    // counts as unset.
    if (const char* p = std::getenv("ORVEX_DEMO_PASSWORD"); p && *p) cfg.demo_password = p;
    bool routes = false;
    std::string copy_to;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves `i` past it, so call it just once per option. `a` is a
        // copy and still names the option in the messages. With no argument left it ends the
        // process with code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "orvex-api: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        // The number parsers throw on text without digits and on overflow; the catch below turns
        // both into "bad value for" the option.
        try {
            if (a == "--data")
                cfg.data_dir = value();
            else if (a == "--database")
                cfg.database = value();
            else if (a == "--copy-to")
                copy_to = value();
            else if (a == "--port") {
                auto v = value();
                std::size_t used = 0;
                auto port = std::stoul(v, &used);
                // 0 asks for any free port (benchmarks and tests read it from the first line).
                if (used != v.size() || port > 65535) {
                    std::cerr << "orvex-api: --port " << v
                              << " is not a port (1 to 65535, or 0 for any free one)\n";
                    return 2;
                }
                cfg.port = static_cast<std::uint16_t>(port);
            } else if (a == "--address")
                cfg.address = value();
            else if (a == "--threads") {
                auto n = std::stoul(value());
                // Thrown only to reach the catch below, which prints its own message instead of
                // this text.
                if (n > 256) throw std::out_of_range("threads");
                cfg.threads = static_cast<unsigned>(n);
            } else if (a == "--demo")
                cfg.demo = true;
            else if (a == "--demo-password")
                cfg.demo_password = value();
            else if (a == "--test-control")
                cfg.test_control = true;
            else if (a == "--site")
                cfg.site_dir = value();
            else if (a == "--cors-origin")
                cfg.extra_origins.push_back(value());
            else if (a == "--routes")
                routes = true;
            else if (a == "--storage-quota") {
                auto v = value();
                std::size_t used = 0;
                auto gib = std::stoull(v, &used);
                // The cap of 2^20 GiB keeps the shift below in range: it gives at most 2^50 bytes,
                // well within a signed 64-bit value. For example, 20 becomes 20 << 30 =
                // 21474836480 bytes.
                if (used != v.size() || gib == 0 || gib > (1ull << 20))
                    throw std::out_of_range("quota");
                cfg.storage_quota = static_cast<std::int64_t>(gib) << 30;
            } else if (a == "--help" || a == "-h") {
                usage();
                return 0;
            } else {
                std::cerr << "orvex-api: unknown option " << a << "\n";
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "orvex-api: bad value for " << a << "\n";
            return 2;
        }
    }
    // Comes before the checks of folder and database, so --routes works without --data.
    if (routes) {
        for (const auto& r : orvex::list_routes()) std::cout << r << "\n";
        return 0;
    }
    // Without --data, the stored files go into the folder of the SQLite file. A target with no
    // folder part gives an empty parent path and ends in the usage text below, as does any other
    // kind of database without --data.
    if (cfg.data_dir.empty() && cfg.database.rfind("sqlite:", 0) == 0)
        cfg.data_dir =
            std::filesystem::path(orvex::db::Location::parse(cfg.database).target).parent_path();
    if (cfg.data_dir.empty()) {
        usage();
        return 2;
    }
    // Both URLs are parsed here just for their errors, so a malformed one exits with 2 before any
    // database is opened.
    try {
        (void)cfg.database_location();
        if (!copy_to.empty()) (void)orvex::db::Location::parse(copy_to);
    } catch (const std::exception& e) {
        std::cerr << "orvex-api: " << e.what() << "\n";
        return 2;
    }
    if (!copy_to.empty()) {
        try {
            auto source = orvex::db::open(cfg.database_location());
            auto target = orvex::db::open(orvex::db::Location::parse(copy_to));
            // The table is looked for first because querying a missing one would fail. Only this
            // table decides: a target that has it without rows still counts as empty.
            if (target->has_table("schema_migrations") &&
                target->query_one("SELECT 1 FROM schema_migrations LIMIT 1")) {
                std::cerr << "orvex-api: " << copy_to << " is not empty\n";
                return 1;
            }
            // Both sides get the same list of migrations before the rows are copied, so the source
            // database may be changed as well.
            orvex::db::migrate(*source, orvex::db::embedded_migrations());
            orvex::db::migrate(*target, orvex::db::embedded_migrations());
            auto report = orvex::db::copy_database(*source, *target, [](const std::string& s) {
                std::cout << "  " << s << std::endl;
            });
            std::cout << "orvex-api: copied " << report.tables.size() << " tables; row counts match"
                      << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "orvex-api: copy failed: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    // A missing site folder is not fatal. Clearing the option also keeps "(site at /)" out of the
    // line printed at start.
    if (cfg.site_dir && !std::filesystem::is_directory(*cfg.site_dir)) {
        std::cerr << "orvex-api: site folder " << *cfg.site_dir
                  << " does not exist; only the API is served\n";
        cfg.site_dir.reset();
    }
    try {
        // SIGINT and SIGTERM are caught before the first line says the server listens: whoever
        // stops it right after that line gets a clean stop, not the default death by the signal.
        // One that comes earlier waits in the set until the server has started.
        boost::asio::io_context signals_io;
        // Declared after its io_context and before the server, so on the way out the server is
        // destroyed first and the signals stay caught until then.
        boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
        orvex::Server server(cfg);
        // With --port 0 the real port is known only from this result, so print this one and not
        // cfg.port.
        auto port = server.start();
        // std::endl flushes, so a program reading the port through a pipe gets the line at once.
        std::cout << "orvex-api: listening on http://" << cfg.address << ":" << port << "/api/v1"
                  << (cfg.site_dir ? " (site at /)" : "")
                  << (cfg.test_control ? " [test-control]" : "") << std::endl;
        if (!server.demo_logins().empty()) {
            std::cout << "Demo accounts (login / password):\n";
            for (const auto& [login, password] : server.demo_logins())
                std::cout << "  " << login << " / " << password << "\n";
            std::cout << std::flush;
        }
        // The wait is good for one signal. Once its handler has stopped the server, signals_io has
        // no work left, run() returns and main ends. Until then run() holds the main thread, and a
        // second signal during the stop is merely queued.
        signals.async_wait([&](auto, int) { server.stop(); });
        signals_io.run();
    } catch (const orvex::StartError& e) {
        std::cerr << "orvex-api: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "orvex-api: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
