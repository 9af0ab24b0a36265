// Several orvex-api processes on one PostgreSQL database: a creation retried through both
// makes one ticket, and a process killed mid-work loses nothing the other acknowledged.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "harness.hpp"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;

// The object id names the row that SetUp inserts for company alpha, while the ticket id comes from
// the caller, so a repeated request can send an identical body.
json::object draft(const std::string& id) {
    return json::object{{"id", id},
                        {"objectId", "obj-1"},
                        {"objectName", "ул. Ленина, 5"},
                        {"description", "Застряли в кабине"},
                        {"ticketType", "stuck"}};
}

// Builds an id in UUID form from two numbers: ticket_id(2, 7) gives
// 9e0d1c2b-0002-4000-8000-000000000007. That is 36 characters and a terminator, which fits the
// 40-byte buffer while process has at most four digits. The second group keeps the ids of parallel
// writers apart and lets a test tell afterwards which writer made a ticket.
std::string ticket_id(int process, int n) {
    char id[40];
    std::snprintf(id, sizeof id, "9e0d1c2b-%04d-4000-8000-%012d", process, n);
    return id;
}

// orvex-api started as a child process on the test's database; the port comes from its
// first line.
class ApiProcess {
public:
    // Returns once the child has printed its listening line, so a caller can connect to port()
    // straight away. The child's standard output is the write end of a pipe that the parent reads.
    // Port 0 lets the system pick a free port, so several servers can run side by side.
    explicit ApiProcess(const Config& cfg, bool demo = false) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // The argument list holds bare pointers, so this string needs a name that lives until
            // execv has copied the arguments.
            std::string data = cfg.data_dir.string();
            std::vector<const char*> argv{ORVEX_API_BIN, "--data", data.c_str(), "--database",
                                          cfg.database.c_str(), "--port", "0", "--threads", "2",
                                          "--test-control"};
            if (demo) argv.push_back("--demo");
            // execv finds the end of the argument list by this null pointer.
            argv.push_back(nullptr);
            ::execv(ORVEX_API_BIN, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(out[1]);
        // The line "orvex-api: listening on http://127.0.0.1:PORT/api/v1" (demo notes may come
        // before it).
        std::string line;
        // Reads a byte at a time and stops at each newline, dropping lines that come before the
        // awaited one. If the child exits, read reports end of file; that works because the parent
        // closed its own copy of the write end above, otherwise the read would block forever.
        for (char ch; line.find("listening on") == std::string::npos;) {
            line.clear();
            while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
            if (line.empty()) break;  // the process ended
        }
        // The read end stays open as long as the object does: with no reader left, a later write
        // by the child to its standard output would raise SIGPIPE.
        out_ = out[0];
        auto at = line.rfind(':');
        auto slash = line.find('/', at);
        if (at == std::string::npos || slash == std::string::npos) {
            // A constructor that throws gets no destructor call, so the child is reaped and the
            // pipe closed here.
            kill(SIGKILL);
            ::close(out_);
            throw std::runtime_error("orvex-api did not start: " + line);
        }
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(at + 1, slash - at - 1)));
    }
    // Asks the child to stop and waits for its exit with no time limit. After an explicit kill()
    // the process id is already cleared and just the pipe is left to close.
    ~ApiProcess() {
        kill(SIGTERM);
        ::close(out_);
    }
    // Sends the signal and reaps the child, so on return the process is gone and no zombie
    // remains. The guard makes a second call harmless, and it matters for -1 as well: the system
    // call takes that value as every process the user may signal.
    void kill(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::uint16_t port_ = 0;
};

// Fixture for tests that need PostgreSQL: the base fixture's server is one party, and each test
// starts the others on the same config_.
class TwoProcesses : public ServerTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp before the base fixture has started a server, which is why
        // TearDown looks at server_ first.
        if (!on_postgresql()) GTEST_SKIP() << "several processes share a PostgreSQL database";
        ServerTest::SetUp();
        auto now = ctx().clock.now_ms();
        // The drafts refer to this object, so it is put in place before a test creates tickets.
        ctx().conn().execute(
            "INSERT INTO objects (id, company_id, title, position, created_at, updated_at) "
            "VALUES ('obj-1', 'alpha', 'ул. Ленина, 5', 0, ?, ?)",
            {now, now});
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too, and then there is no server to take
        // down.
        if (server_) ServerTest::TearDown();
    }
    std::int64_t tickets() {
        // COUNT(*) yields one row even for an empty table, so the result can be dereferenced
        // without a check.
        return ctx().conn().query_one("SELECT COUNT(*) AS n FROM tickets")->integer("n");
    }
    // The ticket id doubles as the idempotency key, so two calls with the same id are the same
    // request in both body and header.
    static Reply create(Client& via, const std::string& token, const std::string& id) {
        return via.post("/tickets", draft(id), token, {{"Idempotency-Key", id}});
    }
};

TEST_F(TwoProcesses, OneIdempotencyKeyThroughBothProcessesMakesOneTicket) {
    // The second party here is another Server object inside the test program, with its own context
    // and port, on the same database.
    Server other(config_);
    Client there(other.start());
    auto tok = token("ann");
    for (int round = 0; round < 5; ++round) {
        auto id = ticket_id(0, round);
        std::vector<Reply> replies(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                // Odd threads go to the second server and even ones to the first, so each server
                // gets the request twice. Each thread fills its own slot, so the vector needs no
                // lock.
                replies[i] = create(i % 2 ? there : client(), tok, id);
            });
        // The threads hold references to id and replies, which end with the round, so they are
        // joined before anything is read.
        for (auto& t : threads) t.join();
        int made = 0;
        for (const auto& r : replies) {
            ASSERT_TRUE(r.status == 200u || r.status == 201u) << r.status << " " << r.body;
            EXPECT_EQ(r.str("id"), id);
            // The reply that created the ticket has status 201 and a replay has 200, so the sum
            // over four replies has to be exactly 1.
            made += r.status == 201u;
        }
        EXPECT_EQ(made, 1) << "round " << round;
    }
    EXPECT_EQ(tickets(), 5);
    // Numbers stay sequential whichever process made the ticket.
    auto numbers = ctx().conn().query("SELECT short_number FROM tickets ORDER BY short_number");
    // Five tickets must carry the numbers 1 to 5; a number used twice or left out by either server
    // breaks the match with i + 1.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i].integer("short_number"), static_cast<std::int64_t>(i + 1));
    other.stop();
}

TEST_F(TwoProcesses, ADueJobIsClaimedByOneProcessOnly) {
    Server other(config_);
    other.start();
    std::atomic<int> claimed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            auto& c = (i % 2 ? other.context() : ctx()).conn();
            // A successful claim adds 1 and a refused one adds 0, so eight attempts, four through
            // each context, must leave the total at 1.
            claimed += db::claim_run(c, "monthly-report", "2027-01", 1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(claimed.load(), 1);
    // The claim belongs to the job and its period together: the next month can be claimed although
    // the previous one is taken.
    EXPECT_TRUE(db::claim_run(ctx().conn(), "monthly-report", "2027-02", 2));
    other.stop();
}

// Two processes started at once on an empty database: migrations and the demo happen once.
TEST(TwoProcessesStart, TogetherOnAnEmptyDatabaseMigrateAndSeedOnce) {
    if (!on_postgresql()) GTEST_SKIP() << "several processes share a PostgreSQL database";
    Config cfg;
    // A random folder name keeps data of an earlier run out of this start.
    cfg.data_dir = std::filesystem::temp_directory_path() /
                   ("orvex-start-" + std::to_string(std::random_device{}()));
    cfg.database = empty_pg_database();
    std::unique_ptr<ApiProcess> a, b;
    std::string failed;
    auto start = [&](std::unique_ptr<ApiProcess>& p) {
        // An exception that leaves a thread function ends the whole program, so a failed start is
        // kept as text and the pointer stays null for the assertion after the joins.
        try {
            p = std::make_unique<ApiProcess>(cfg, true);
        } catch (const std::exception& e) {
            failed = e.what();
        }
    };
    std::thread ta(start, std::ref(a)), tb(start, std::ref(b));
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b) << failed;
    // Signing in through each process shows that both came up in a usable state, whichever of them
    // did the seeding.
    for (auto* p : {a.get(), b.get()}) {
        auto r = Client(p->port()).post("/auth/login",
                                        json::object{{"login", "admin"}, {"password", "orvex-demo"}});
        EXPECT_EQ(r.status, 200u) << r.body;
    }
    auto c = db::open(db::Location::parse(cfg.database));
    EXPECT_EQ(c->query_one("SELECT COUNT(*) AS n FROM users WHERE login = 'admin'")->integer("n"), 1);
    // A migration recorded twice would raise the plain count above the count of distinct versions.
    EXPECT_EQ(c->query_one("SELECT COUNT(*) AS n FROM schema_migrations")->integer("n"),
              c->query_one("SELECT COUNT(DISTINCT version) AS n FROM schema_migrations")
                  ->integer("n"));
    // Destroying the objects stops and reaps both children, so neither is still using the folder
    // when it is removed.
    a.reset();
    b.reset();
    std::filesystem::remove_all(cfg.data_dir);
}

TEST_F(TwoProcesses, KillingOneProcessLosesNothingTheOtherAcknowledged) {
    ApiProcess a(config_), b(config_);
    Client via_a(a.port()), via_b(b.port());
    auto tok = token("ann");  // sessions live in the database: one token serves both

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::set<std::string> acknowledged;
    // Notes an id only after its 201 has arrived. A request cut off by the kill is left out, since
    // nobody was told whether it succeeded. The process number in the id keeps the two writers
    // from asking for the same ticket.
    auto writer = [&](Client& via, int process) {
        for (int n = 0; !stop; ++n) {
            auto id = ticket_id(process, n);
            Reply r;
            try {
                r = create(via, tok, id);
            } catch (const std::exception&) {
                return;  // the process is gone
            }
            if (r.status == 201u) {
                std::lock_guard lock(mutex);
                acknowledged.insert(id);
            }
        }
    };
    std::thread wa(writer, std::ref(via_a), 1), wb(writer, std::ref(via_b), 2);
    std::this_thread::sleep_for(400ms);
    a.kill(SIGKILL);  // in the middle of its writes, perhaps holding the write lock
    // The first writer needs no stop flag: its next request to the dead process throws and ends
    // its loop.
    wa.join();
    // Time for the survivor to write alone, which it cannot do if something the dead process held
    // stays locked.
    std::this_thread::sleep_for(400ms);
    stop = true;
    wb.join();

    std::size_t from_b = 0;
    for (const auto& id : acknowledged) from_b += id.find("-0002-") != std::string::npos;
    EXPECT_GT(from_b, 0u) << "the surviving process kept writing";
    for (const auto& id : acknowledged) {
        // Reads through the survivor, including the tickets that the killed process acknowledged.
        auto r = via_b.get("/tickets/" + id, tok);
        EXPECT_EQ(r.status, 200u) << id << " " << r.body;
    }
}

}  // namespace
}  // namespace orvex::testing

namespace orvex::testing {
namespace {

// Runs the program to its end and gives its exit code: 127 when it cannot be executed, -1 when a
// signal ended it. It blocks until the exit, so it suits commands that finish by themselves, not a
// listening server.
int run_api(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // execv wants non-const pointers but does not change the strings. They stay valid in the
        // child, whose memory is a copy of the parent's.
        std::vector<char*> argv{const_cast<char*>(ORVEX_API_BIN)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execv(ORVEX_API_BIN, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A SQLite data folder moves onto PostgreSQL with --copy-to: every row, ids that continue,
// and a second copy into the filled database is refused.
TEST(CopyToPostgresql, CopiesEveryRowAndTheServerContinuesOnTheCopy) {
    if (!on_postgresql()) GTEST_SKIP() << "needs the PostgreSQL cluster of the tests";
    auto dir = std::filesystem::temp_directory_path() /
               ("orvex-copy-" + std::to_string(std::random_device{}()));
    Config cfg;
    cfg.data_dir = dir;
    cfg.port = 0;
    // The demo supplies the rows to copy. With no database named in the config, the server works
    // on the SQLite file in the data folder.
    cfg.demo = true;
    cfg.demo_password = "copy-test-pass";
    std::int64_t users = 0;
    std::string hash;
    {
        Server sqlite_server(cfg);
        sqlite_server.start();
        auto& c = sqlite_server.context().conn();
        // The highest user id before the copy; the id of a user added later is measured against
        // it.
        users = c.query_one("SELECT MAX(id) AS n FROM users")->integer("n");
        hash = c.query_one("SELECT password_hash FROM users WHERE login = 'admin'")
                   ->text("password_hash");
        // The server is stopped and its scope left before the copy starts, so nothing writes to
        // the source meanwhile.
        sqlite_server.stop();
    }
    auto target = empty_pg_database();
    ASSERT_EQ(run_api({"--data", dir.string(), "--copy-to", target}), 0);

    auto from = db::open({db::Dialect::sqlite, (dir / "orvex.sqlite3").string()});
    auto to = db::open(db::Location::parse(target));
    std::size_t tables = 0;
    for (const auto& t : from->tables()) {
        // This table keeps track of each database's own migrations and is left out of the
        // comparison.
        if (t == "schema_migrations") continue;
        auto q = "SELECT COUNT(*) AS n FROM \"" + t + "\"";
        EXPECT_EQ(from->query_one(q)->integer("n"), to->query_one(q)->integer("n")) << t;
        ++tables;
    }
    // Guards against a loop that compared nothing: an empty table list would otherwise pass.
    EXPECT_GT(tables, 20u);
    EXPECT_EQ(to->query_one("SELECT password_hash FROM users WHERE login = 'admin'")
                  ->text("password_hash"),
              hash);

    // The server runs on the copy: the demo signs in, and new rows get ids after the copied.
    cfg.database = target;
    {
        Server pg_server(cfg);
        Client client(pg_server.start());
        auto r = client.post("/auth/login",
                             json::object{{"login", "admin"}, {"password", "copy-test-pass"}});
        EXPECT_EQ(r.status, 200u) << r.body;
        auto id = accounts::create_user(pg_server.context(), "Новый", "fresh",
                                        "fresh@example.test", "secret-1");
        // Rows inserted with explicit ids do not advance a PostgreSQL sequence. Had the copy left
        // it at its start, the new user would get a low id or collide with a copied one.
        EXPECT_GT(id, users);
        pg_server.stop();
    }
    EXPECT_NE(run_api({"--data", dir.string(), "--copy-to", target}), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvex::testing
