// The real program as an operator runs it: start-up failures in one clear line, a full disk
// under load, and a kill -9 in the middle of writes. A full or read-only disk is a small tmpfs
// in a private mount namespace (`unshare -Urm`); without one those cases are skipped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "db/database.hpp"
#include "harness.hpp"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so polling a log before the child has
// created it simply finds no match.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binding port 0 makes the kernel pick the port. The acceptor closes on return, which releases it
// for the child to bind. Used where the client must know the port before the program starts.
std::uint16_t free_port() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// A child process with its output in a file.
class Program {
public:
    // Returns in the parent right after the fork, without waiting for exec, so callers follow up
    // with wait_listening or wait_exit.
    Program(const std::vector<std::string>& argv, fs::path log) : log_(std::move(log)) {
        pid_ = fork();
        if (pid_ == 0) {
            // Truncating lets a log name be reused: each start-up case writes to start.log and
            // must see only its own output.
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Both streams share one open file and so one offset; stdout and stderr append after
            // each other instead of overwriting.
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            // execvp finds the end of the argument list by this null pointer.
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only if exec fails. _exit ends the copied test process without running its
            // destructors or flushing its inherited stdio buffers a second time.
            _exit(127);
        }
    }
    // Covers tests that leave early through a failed ASSERT: a child not yet reaped is killed, and
    // the wait collects it so no zombie remains.
    ~Program() {
        if (running()) kill(SIGKILL);
        wait_exit(5s);
    }
    pid_t pid() const { return pid_; }
    // True until wait_exit has reaped the child, even if it has already died. The pid_ > 0 part
    // matters after a failed fork: kill with pid -1 would signal every process the user may
    // signal.
    bool running() const { return pid_ > 0 && !exited_; }
    void kill(int sig) { ::kill(pid_, sig); }
    // The exit code, or -1 when it is still running after the timeout.
    int wait_exit(std::chrono::milliseconds timeout) {
        // A pid can be reaped only once, so later calls, the destructor's among them, get the
        // saved code.
        if (exited_) return code_;
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal is mapped as shells do it: SIGKILL (9) gives 137. Neither
                // branch can yield -1, which stays free to mean "still running".
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return code_;
            }
            // Checked after the poll, so even a timeout of 0ms looks at the child once;
            // wait_listening relies on that.
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(20ms);
        }
    }
    // Polls the log for the program's ready message. False means either the timeout passed or the
    // program exited first; callers print output() to tell which.
    bool wait_listening(std::chrono::milliseconds timeout = 20s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find("listening on") != std::string::npos) return true;
            // Any code from 0 up means the child is gone, so a failed start is reported at once
            // instead of after the full timeout.
            if (wait_exit(0ms) >= 0) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string output() const { return read_text(log_); }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

bool have_private_mounts() {
    // The static runs the probe once per test process. The trial mount on /mnt lives in its own
    // namespace and vanishes with it, so the host's /mnt is untouched.
    static const bool ok = std::system(
                               "unshare -Urm sh -c 'mount -t tmpfs none /mnt' "
                               ">/dev/null 2>&1") == 0;
    return ok;
}

// Runs `script` in a private mount namespace where `dir` is a tmpfs of `size`.
std::vector<std::string> in_tmpfs(const fs::path& dir, const std::string& size,
                                  const std::string& script) {
    // Builds an argv for Program. `dir` must already exist as the mount point and hold no single
    // quote, since it is quoted for the shell. The && keeps `script` from running on the real disk
    // if the mount fails.
    return {"unshare", "-Urm", "sh", "-c",
            "mount -t tmpfs -o size=" + size + " none '" + dir.string() + "' && " + script};
}

// Lays two 64-bit random numbers out as a version 4 UUID, with the version digit 4 and the variant
// digit a fixed. For a = 0x123456789abcdef0 and b = 0x0123456789abcdef the result is
// 12345678-9abc-4ef0-a123-456789abcdef. The lock is needed because the writer threads share one
// generator.
std::string uuid() {
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(m);
    auto a = rng(), b = rng();
    // 32 hex digits, 4 hyphens and the terminating null.
    char out[37];
    std::snprintf(out, sizeof out, "%08x-%04x-4%03x-a%03x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>(a >> 16) & 0xffff, static_cast<unsigned>(a) & 0xfff,
                  static_cast<unsigned>(b >> 48) & 0xfff,
                  static_cast<unsigned long long>(b & 0xffffffffffffull));
    return out;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and a random number keep test processes running in parallel out of each other's
        // directories.
        dir_ = fs::temp_directory_path() / ("orvex-process-" + std::to_string(getpid()) + "-" +
                                            std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed clean-up does not throw and so does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string api() const { return ORVEX_API_BIN; }
    fs::path dir_;
};

TEST_F(ProcessTest, StartUpFailuresAreOneClearLineAndLeaveNoDatabase) {
    // Ports come from the system (0), never picked beforehand: under a parallel test run a port
    // found free can be taken by another program before it is used.
    boost::asio::io_context ioc;
    // Has to stay open until the loop below is done: it is what keeps busy_port in use.
    boost::asio::ip::tcp::acceptor holder(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto busy_port = holder.local_endpoint().port();
    const auto data = dir_ / "data";
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string line;
        bool needs_mounts = false;
    };
    // A database made by a good start, for the read-only case.
    {
        Program good({api(), "--data", (dir_ / "made").string(), "--port", "0"}, dir_ / "good.log");
        ASSERT_TRUE(good.wait_listening()) << good.output();
        // The clean stop comes before the copy in the read-only case, so no running program is
        // changing the files while cp reads them.
        good.kill(SIGTERM);
        EXPECT_EQ(good.wait_exit(10s), 0);
    }
    const auto ro = dir_ / "ro";
    const auto full = dir_ / "full";
    fs::create_directories(ro);
    fs::create_directories(full);
    // The read-only case copies the database while the tmpfs is still writable, then remounts it
    // and execs the program, so the exit code is the program's own. The full-disk case cannot
    // exec: the tmpfs disappears with its last process, so the shell must list what is left before
    // it ends. Its exit code is therefore a fixed 1, and the output carries the result.
    const Case cases[] = {
        {"a port above 65535",
         {api(), "--data", data.string(), "--port", "70000"},
         "orvex-api: --port 70000 is not a port (1 to 65535, or 0 for any free one)"},
        {"a port that is not a number",
         {api(), "--data", data.string(), "--port", "80a"},
         "orvex-api: --port 80a is not a port (1 to 65535, or 0 for any free one)"},
        {"a port in use",
         {api(), "--data", data.string(), "--port", std::to_string(busy_port)},
         "orvex-api: port " + std::to_string(busy_port) + " on 127.0.0.1 is already in use"},
        {"a read-only database",
         in_tmpfs(ro, "8m",
                  "cp -a '" + (dir_ / "made").string() + "/.' '" + ro.string() +
                      "/' && mount -o remount,ro '" + ro.string() + "' && exec '" + api() +
                      "' --data '" + ro.string() + "' --port 0"),
         "orvex-api: the database " + (ro / "orvex.sqlite3").string() +
             " cannot be written (read-only)",
         true},
        {"a full disk",
         in_tmpfs(full, "1m",
                  "(cat /dev/zero > '" + full.string() + "/filler' 2>/dev/null; true) && '" +
                      api() + "' --data '" + full.string() +
                      "/data' --port 0; echo \"left: $(ls -A '" + full.string() + "')\"; exit 1"),
         "orvex-api: no space left on the disk of " + (full / "data").string(), true},
    };
    for (const auto& c : cases) {
        // Skips just this case, so the port cases still run on a machine without private mounts.
        if (c.needs_mounts && !have_private_mounts()) {
            std::cout << "skipped (no private mounts): " << c.what << "\n";
            continue;
        }
        Program p(c.argv, dir_ / "start.log");
        auto code = p.wait_exit(20s);
        auto out = p.output();
        EXPECT_NE(code, 0) << c.what << ": " << out;
        // The added newline requires the message to end there, with nothing appended to it.
        EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << c.what << ": " << out;
        // One line: no library text ("sqlite", "bind:", source locations) around it.
        EXPECT_EQ(out.find("sqlite3_"), std::string::npos) << c.what << ": " << out;
        // Boost prints an error code's category and source location in this form.
        EXPECT_EQ(out.find("[system:"), std::string::npos) << c.what << ": " << out;
        if (std::string_view(c.what) == "a full disk")
            EXPECT_NE(out.find("left: filler\n"), std::string::npos) << out;
        // The port cases all pass `data`, so a bad or busy port must be refused before the
        // directory is created.
        EXPECT_FALSE(fs::exists(data)) << c.what;
    }
}

// An HTTP client of the real program.
struct Api {
    std::uint16_t port;
    // Opens a new Client for each call and only reads `port`, which lets several threads share one
    // Api.
    Reply call(bhttp::verb m, const std::string& path, const std::string& body = {},
               std::map<std::string, std::string> h = {}) {
        try {
            return Client(port).request(m, "/api/v1" + path, body, std::move(h));
        } catch (const std::exception&) {
            return Reply{};  // no answer: the program died or dropped the connection
        }
    }
    // Gives an empty string for any answer but 200, and for none at all.
    std::string sign_in(const std::string& login) {
        auto r = call(bhttp::verb::post, "/auth/login",
                      json::serialize(json::object{{"login", login}, {"password", "orvex-demo"}}));
        return r.status == 200 ? r.str("access_token") : std::string();
    }
};

TEST_F(ProcessTest, AFullDiskAnswers503AndLeavesNoPartialFiles) {
    if (!have_private_mounts()) GTEST_SKIP() << "no private mounts";
    const auto port = free_port();
    const auto disk = dir_ / "disk";
    fs::create_directories(disk);
    // exec replaces the shell, so server.pid() is the program itself; the /proc path below depends
    // on it.
    Program server(in_tmpfs(disk, "24m",
                            "exec '" + api() + "' --demo --data '" + disk.string() +
                                "/data' --port " + std::to_string(port)),
                   dir_ / "server.log");
    ASSERT_TRUE(server.wait_listening()) << server.output();
    Api api{port};
    // Signed in while there is still room, so that the later requests carry a valid token on the
    // full disk.
    auto token = api.sign_in("admin");
    ASSERT_FALSE(token.empty());
    // Fill what is left of the disk, seen through the program's own view of the file system.
    const auto seen =
        fs::path("/proc") / std::to_string(server.pid()) / "root" / disk.relative_path();
    {
        std::ofstream filler(seen / "filler", std::ios::binary);
        std::string block(1 << 16, 'x');
        // The stream turns false at the first 64 KiB block that does not fit, which ends the loop.
        while (filler.write(block.data(), block.size())) {
        }
    }
    // Sign-ins and changes keep the WAL growing until a write finds no room: then 503, never 500.
    std::set<unsigned> statuses;
    // Stops at the first 503; 400 tries bound the loop if none comes.
    for (int i = 0; i < 400 && !statuses.count(503); ++i) {
        auto r =
            api.call(bhttp::verb::post, "/auth/login",
                     json::serialize(json::object{{"login", "admin"}, {"password", "orvex-demo"}}));
        statuses.insert(r.status);
    }
    EXPECT_TRUE(statuses.count(503)) << "no sign-in found the disk full";
    EXPECT_FALSE(statuses.count(500));
    auto created = api.call(
        bhttp::verb::post, "/tickets",
        json::serialize(json::object{
            {"id", uuid()}, {"objectId", "none"}, {"objectName", "—"}, {"ticketType", "stuck"}}),
        {{"Authorization", "Bearer " + token}});
    // Only 500 is ruled out, as the request may be refused for reasons other than space.
    EXPECT_NE(created.status, 500u) << created.body;
    // The delimiter is "--" plus the boundary `b` named in the Content-Type header, and the
    // closing one adds "--" again. The payload is 256 KiB.
    std::string form =
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string(256 << 10, 'y') + "\r\n--b--\r\n";
    auto upload = api.call(bhttp::verb::post, "/upload", form,
                           {{"Authorization", "Bearer " + token},
                            {"Content-Type", "multipart/form-data; boundary=b"}});
    EXPECT_EQ(upload.status, 503u) << upload.body;
    EXPECT_EQ(upload.str("error"), "storage_unavailable");
    std::size_t partial = 0;
    std::error_code ec;
    // The error-code forms end the loop on a failure instead of throwing. The walk must happen
    // while the server lives, since `seen` goes through its /proc entry.
    for (auto it = fs::recursive_directory_iterator(seen / "data" / "files", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".tmp") ++partial;
    EXPECT_EQ(partial, 0u);
}

TEST_F(ProcessTest, AKillDuringWritesLosesNoAcknowledgedWrite) {
    const auto port = free_port();
    const auto data = dir_ / "data";
    // Kept for the restart, which must use the same data directory and port for `api` to find the
    // earlier writes.
    const std::vector<std::string> argv{api(),         "--demo", "--data",
                                        data.string(), "--port", std::to_string(port)};
    auto server = std::make_unique<Program>(argv, dir_ / "server.log");
    ASSERT_TRUE(server->wait_listening()) << server->output();
    Api api{port};
    auto token = api.sign_in("admin");
    ASSERT_FALSE(token.empty());
    auto objects =
        api.call(bhttp::verb::get, "/objects", {}, {{"Authorization", "Bearer " + token}});
    ASSERT_EQ(objects.status, 200u) << objects.body;
    auto list = objects.json();
    // Accepts a bare array or an object with `items`. The reference points into `list`, which must
    // outlive it.
    const auto& items = list.is_array() ? list.as_array() : list.at("items").as_array();
    ASSERT_FALSE(items.empty());
    const std::string object(items[0].at("id").as_string());

    // Guards both `tickets` and `files`, which the writers append to.
    std::mutex m;
    std::vector<std::string> tickets;
    std::vector<std::pair<std::string, std::string>> files;  // key, bytes
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; !stop; ++i) {
                // Iterations 0, 3, 6 and so on upload a file; the others create a ticket.
                if (i % 3 == 0) {
                    // Writer and iteration are part of the content and the length varies with i,
                    // so mixed-up or cut files differ. Writer 2 at i = 3 sends "file 2/3" and 2003
                    // z's.
                    auto bytes = "file " + std::to_string(w) + "/" + std::to_string(i) +
                                 std::string(static_cast<std::size_t>(2000 + i), 'z');
                    std::string form =
                        "--b\r\nContent-Disposition: form-data; name=\"file\"; "
                        "filename=\"f.bin\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n" +
                        bytes + "\r\n--b--\r\n";
                    auto r = api.call(bhttp::verb::post, "/upload", form,
                                      {{"Authorization", "Bearer " + token},
                                       {"Content-Type", "multipart/form-data; boundary=b"}});
                    // Recorded only once acknowledged. A request cut off by the kill may or may
                    // not have been stored, and the test makes no claim about it.
                    if (r.status == 200) {
                        std::lock_guard lock(m);
                        files.emplace_back(r.str("key"), bytes);
                    }
                    continue;
                }
                auto id = uuid();
                auto r = api.call(bhttp::verb::post, "/tickets",
                                  json::serialize(json::object{{"id", id},
                                                               {"objectId", object},
                                                               {"objectName", "Объект"},
                                                               {"description", "Нагрузка"},
                                                               {"ticketType", "stuck"}}),
                                  {{"Authorization", "Bearer " + token}, {"Idempotency-Key", id}});
                if (r.status == 200 || r.status == 201) {
                    std::lock_guard lock(m);
                    tickets.push_back(id);
                }
            }
        });
    std::this_thread::sleep_for(1500ms);
    // Comes before `stop` is set, so the writers are still sending when the program dies.
    // Afterwards their calls fail until they see the flag.
    server->kill(SIGKILL);
    server->wait_exit(5s);
    stop = true;
    for (auto& t : writers) t.join();
    // Without a fair number of acknowledged writes the checks below would pass without proving
    // anything.
    ASSERT_GT(tickets.size(), 10u);
    ASSERT_GT(files.size(), 3u);

    // The database is whole after the crash.
    {
        // Opened directly while no server runs, and closed at the end of the block before the
        // restart.
        auto c = db::open({db::Dialect::sqlite, (data / "orvex.sqlite3").string()});
        auto check = c->query_one("PRAGMA integrity_check");
        ASSERT_TRUE(check);
        EXPECT_EQ(check->text("integrity_check"), "ok");
    }
    // The new process starts before the assignment destroys the old Program, so the wait after the
    // kill is what ensures the port is free. A separate log keeps wait_listening from matching the
    // first run's ready message.
    server = std::make_unique<Program>(argv, dir_ / "server2.log");
    ASSERT_TRUE(server->wait_listening()) << server->output();
    token = api.sign_in("admin");
    std::size_t missing = 0;
    for (const auto& id : tickets)
        if (api.call(bhttp::verb::get, "/tickets/" + id, {}, {{"Authorization", "Bearer " + token}})
                .status != 200)
            ++missing;
    EXPECT_EQ(missing, 0u) << "of " << tickets.size() << " acknowledged tickets";
    for (const auto& [key, bytes] : files) {
        auto r =
            api.call(bhttp::verb::get, "/files/" + key, {}, {{"Authorization", "Bearer " + token}});
        EXPECT_EQ(r.status, 200u) << key;
        EXPECT_EQ(r.body, bytes) << key;
    }
    // Stopped first so that rows and files cannot change between the two listings compared below.
    server->kill(SIGTERM);
    server->wait_exit(10s);
    // No stored file without its row and no row without its file.
    auto c = db::open({db::Dialect::sqlite, (data / "orvex.sqlite3").string()});
    std::set<std::string> keys;
    for (const auto& row : c->query("SELECT key FROM files")) keys.insert(row.text("key"));
    std::set<std::string> on_disk;
    // A bare key is the file's name in its company's folder; a ticket file's key is its path
    // under the files folder ("<storage>/ticket-files/<id>.<ext>").
    for (const auto& e : fs::recursive_directory_iterator(data / "files")) {
        if (!e.is_regular_file()) continue;
        // For example, "s1/ticket-files/7.bin" is kept whole, while "s1/abc" is reduced to "abc".
        auto under = e.path().lexically_relative(data / "files").generic_string();
        on_disk.insert(under.find("/ticket-files/") != std::string::npos
                           ? under
                           : e.path().filename().string());
    }
    // Equality checks both directions at once. It also covers uploads that were never
    // acknowledged: each must have left both its row and its file, or neither, and a leftover
    // temporary file would show up as an extra name.
    EXPECT_EQ(on_disk, keys);
}

}  // namespace
}  // namespace orvex::testing
