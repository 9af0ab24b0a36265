// The shell's Qt-free rules: sign-in forward, window labels, permission set, start-up steps.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api_base.h"
#include "app_config.h"
#include "signin_forward.h"
#include "site_table.h"
#include "startup.h"
#include "window_labels.h"
#include "window_size.h"

// SiteTable copies this struct but not the arrays it points to, so the fixture's arrays must
// outlive each table built from it.
const orvex::shell::SiteTableData& orvexFixtureSite();

namespace orvex::shell {
namespace {

TEST(ApiBase, TheEnvironmentGivesAnHttpAddressOrNothing) {
    struct Case {
        const char* value;
        const char* base;  // nullptr: the build's value stands
    };
    const Case cases[] = {
        {"http://127.0.0.1:8790", "http://127.0.0.1:8790"},
        {" http://127.0.0.1:8790/ ", "http://127.0.0.1:8790"},
        {"https://api.example.ru/api/v1//", "https://api.example.ru/api/v1"},
        {"http://localhost:9000/api/v1", "http://localhost:9000/api/v1"},
        {"", nullptr},
        {"   ", nullptr},
        {"127.0.0.1:8790", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"http://", nullptr},
        {"http:///api/v1", nullptr},
        {"http://127.0.0.1:8790?x=1", nullptr},
        {"http://127.0.0.1:8790/#x", nullptr},
        {"http://127.0.0.1:8790/\"; alert(1); \"", nullptr},
        {"http://127.0.0.1:8790/\\", nullptr},
        {"http://127.0.0.1:8790/'", nullptr},
        {"http://127.0.0.1:8790/a\nb", nullptr},
        {"http://127.0.0.1:8790/a b", nullptr},
    };
    for (const auto& c : cases) {
        const auto base = apiBaseOverride(c.value);
        // A null `base` needs its own branch, since building a std::string from a null pointer is
        // undefined.
        if (c.base) {
            EXPECT_EQ(base, std::optional<std::string>(c.base)) << c.value;
        } else {
            EXPECT_EQ(base, std::nullopt) << c.value;
        }
    }
}

// Only the script's text is searched and nothing runs it, so a change of spacing or quoting in the
// generated script fails here too.
TEST(ApiBase, TheScriptSetsTheValueOnLocalPagesOnly) {
    const std::string script = apiBaseScript("http://127.0.0.1:8790");
    EXPECT_NE(script.find("location.protocol === \"orvex:\""), std::string::npos) << script;
    EXPECT_NE(script.find("\"__ORVEX_API_BASE__\", { value: \"http://127.0.0.1:8790\""),
              std::string::npos)
        << script;
}

TEST(WindowSize, TheFirstWindowFitsTheAvailableArea) {
    struct Case {
        const char* what;
        Size available;
        Size frame;
        FittedWindow expected;
    };
    const Size configured{1440, 900};
    const Size minimum{1024, 680};
    // With 1400x860 available and a 10x40 frame the room is 1390x820, still above the 1024x680
    // minimum, so only the size shrinks. At 800x600 the room is under the minimum on both axes, so
    // size and minimum both become 800x600.
    const Case cases[] = {
        {"a large screen keeps the configured size",
         {2560, 1400},
         {2, 30},
         {{1440, 900}, {1024, 680}}},
        {"exactly enough room", {1442, 930}, {2, 30}, {{1440, 900}, {1024, 680}}},
        {"a 1400-wide screen", {1400, 1050}, {0, 0}, {{1400, 900}, {1024, 680}}},
        {"the frame counts", {1400, 860}, {10, 40}, {{1390, 820}, {1024, 680}}},
        {"a screen below the minimum lowers it", {800, 600}, {0, 0}, {{800, 600}, {800, 600}}},
        {"no screen known", {0, 0}, {0, 0}, {{1440, 900}, {1024, 680}}},
    };
    for (const auto& c : cases) {
        const FittedWindow got = fitFirstWindow(configured, minimum, c.available, c.frame);
        // Size has no printer for the test library, so the message spells out the numbers that
        // came back.
        EXPECT_EQ(got.size, c.expected.size)
            << c.what << ": " << got.size.width << "x" << got.size.height;
        EXPECT_EQ(got.minimum, c.expected.minimum) << c.what;
    }
}

TEST(SignInForward, OnlyThePublicLoginPageWithStateIsForwarded) {
    struct Case {
        const char* address;
        const char* forwardedTo;  // nullptr: allowed as it is
    };
    // The host must match whole, ignoring case, while the path is case-sensitive and may end in
    // extra slashes. User name, port and fragment are dropped, and the query is carried over
    // undecoded, so "%20" stays "%20". An empty `state=` still counts, but one found only in the
    // fragment does not. The local login address is itself left alone, so a forwarded page is not
    // forwarded again.
    const Case cases[] = {
        {"https://orvex.ru/login?code=1&state=abc", "orvex://app/login/?code=1&state=abc"},
        {"https://orvex.ru/login/?state=abc", "orvex://app/login/?state=abc"},
        {"https://orvex.ru/login//?state=abc", "orvex://app/login/?state=abc"},
        {"https://orvex.ru/login?xstate=1", "orvex://app/login/?xstate=1"},
        {"https://ORVEX.ru:443/login?state=s#frag", "orvex://app/login/?state=s"},
        {"https://user@orvex.ru/login?a=%20b&state=1", "orvex://app/login/?a=%20b&state=1"},
        {"http://orvex.ru/login?state=", "orvex://app/login/?state="},
        {"https://orvex.ru/login/x?state=abc", nullptr},
        {"https://orvex.ru/login", nullptr},
        {"https://orvex.ru/login?", nullptr},
        {"https://orvex.ru/login?code=1", nullptr},
        {"https://orvex.ru/login#state=abc", nullptr},
        {"https://orvex.ru/?state=abc", nullptr},
        {"https://orvex.ru?state=abc", nullptr},
        {"https://orvex.ru/Login?state=abc", nullptr},
        {"https://id.orvex.ru/login?state=abc", nullptr},
        {"https://orvex.ru.evil.example/login?state=abc", nullptr},
        {"https://evil.example/login?state=abc", nullptr},
        {"about:blank", nullptr},
        {"orvex://app/login/?state=abc", nullptr},
        {"not an address", nullptr},
    };
    for (const auto& c : cases) {
        const auto target = signInForwardTarget(c.address, "orvex.ru", kLocalOrigin);
        if (c.forwardedTo) {
            EXPECT_EQ(target, std::optional<std::string>(c.forwardedTo)) << c.address;
        } else {
            EXPECT_EQ(target, std::nullopt) << c.address;
        }
    }
}

TEST(SignInForward, TheHostIsASetting) {
    EXPECT_TRUE(signInForwardTarget("https://staging.example/login?state=1", "staging.example",
                                    kLocalOrigin));
    // Once another host is set, orvex.ru gets no forward, so the host comes from the argument
    // alone.
    EXPECT_FALSE(
        signInForwardTarget("https://orvex.ru/login?state=1", "staging.example", kLocalOrigin));
}

TEST(WindowLabels, NumbersStartAtOneAndAreNeverReused) {
    // A counter of its own keeps the expected numbers independent of whatever else in the process
    // has taken labels from NEXT_WINDOW.
    std::atomic<std::uint64_t> counter{1};
    EXPECT_EQ(nextDocumentWindowLabel(counter), "document-1");
    EXPECT_EQ(nextDocumentWindowLabel(counter), "document-2");

    std::atomic<std::uint64_t> shared{1};
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> taken(8);
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while threads run. Each thread
        // appends only to its own inner vector, and the outer one was sized beforehand, so no lock
        // is needed.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) taken[t].push_back(nextDocumentWindowLabel(shared));
        });
    }
    // The joins must come before `taken` is read, or the reads would race with the appends.
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& v : taken) all.insert(v.begin(), v.end());
    // Eight threads taking 1000 labels each give 8000 different ones; a label handed out twice
    // would leave the set smaller.
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_TRUE(all.count("document-8000"));
    // The counter holds the next number to give: starting at 1, 8000 additions leave 8001.
    EXPECT_EQ(shared.load(), 8001u);
}

TEST(PermissionSet, MainAndDocumentWindowsGetTheGrantedServicesOnly) {
    const AppConfig config = shippedConfig("orvex.ru");
    const PermissionSet& p = config.permissions;
    EXPECT_EQ(p.identifier, "orvex-desktop");
    EXPECT_EQ(p.description, "Orvex — рабочий кабинет и штаб (десктоп)");
    struct Case {
        const char* label;
        const char* command;
        bool allowed;
    };
    // Grants name whole commands, not services: process:restart is allowed while process:exit is
    // not, and "print_currentx" gains nothing from its prefix. An empty label is refused even a
    // command that "main" may call.
    const Case cases[] = {
        {"main", "print_current", true},
        {"document-1", "print_current", true},
        {"document-42", "notification:notify", true},
        {"main", "notification:request_permission", true},
        {"main", "updater:check", true},
        {"main", "updater:download_and_install", true},
        {"main", "app:version", true},
        {"main", "window:list", true},
        {"main", "resources:close", true},
        {"main", "process:restart", true},
        {"main", "process:exit", false},
        {"main", "fs:read_file", false},
        {"main", "print_currentx", false},
        {"document-", "print_current", true},  // "*" also stands for nothing
        {"documents-1", "print_current", false},
        {"settings", "print_current", false},
        {"", "app:version", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p.allows(c.label, c.command), c.allowed) << c.label << " " << c.command;
    }
}

// These are the shipped values written out again, so a deliberate change to the configuration,
// such as a new version number, has to be made here as well.
TEST(ShippedConfig, OneMainWindowAsConfigured) {
    const AppConfig c = shippedConfig("orvex.ru");
    EXPECT_EQ(c.productName, "Orvex");
    EXPECT_EQ(c.version, "1.0.6");
    EXPECT_EQ(c.identifier, "ru.tarnquill.desktop");
    // This check has to stop the test, because front() on an empty vector is undefined.
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowEntry& w = c.windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.startPath, "/cabinet/");
    EXPECT_EQ(w.title, "Orvex");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1440, 900));
    EXPECT_EQ(std::pair(w.minWidth, w.minHeight), std::pair(1024, 680));
    EXPECT_TRUE(w.resizable && w.decorations && w.visible);
    EXPECT_FALSE(w.maximized || w.fullscreen || w.alwaysOnTop);
    EXPECT_EQ(c.privateRuntimeFolder, std::nullopt);
}

TEST(ContextThread, BuildRunsOnAnEightMebibyteStack) {
    std::size_t stack = 0;
    const auto failure = runOnContextThread([&] {
        pthread_attr_t attr;
        // A failed assertion returns from the lambda only, not from the test; `stack` then stays 0
        // and the size check at the end fails.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        // Deep enough to overflow a default thread stack of a smaller platform.
        volatile char big[6 * 1024 * 1024];
        // Writing to both ends makes the thread really use the 6 MiB span, and volatile keeps the
        // writes from being optimised away.
        big[0] = 1;
        big[sizeof big - 1] = big[0];
    });
    EXPECT_FALSE(failure);
    EXPECT_GE(stack, kContextStackBytes);
}

TEST(ContextThread, FailuresBecomeTheirMessagesAndExitCode) {
    // An exception that leaves a thread's function ends the process, so the failure has to come
    // back as a returned value with the exception's text at its end.
    const auto threw = runOnContextThread([] { throw std::runtime_error("bad table"); });
    ASSERT_TRUE(threw);
    EXPECT_EQ(threw->exitCode, 101);
    EXPECT_EQ(threw->message,
              "error: the generated application context failed during creation: bad table");
    EXPECT_EQ(threw->message.find('\n'), std::string::npos);

    // 2^62 bytes is more than the system can map for a stack, so creating the thread fails and the
    // empty build never matters. The expected text says 8MiB although another size was asked for.
    const auto noThread = runOnContextThread([] {}, std::size_t(1) << 62);
    ASSERT_TRUE(noThread);
    EXPECT_EQ(noThread->message, "unable to create thread with 8MiB stack");
}

TEST(ContextThread, BuildingTheContextChecksConfigAndTable) {
    EXPECT_NO_THROW(buildAppContext(shippedConfig("orvex.ru"), orvexFixtureSite()));
    AppConfig noWindow = shippedConfig("orvex.ru");
    noWindow.windows.clear();
    // Capturing by reference is sound because the call waits for its thread. The table is the one
    // accepted above, so the missing window is the only difference.
    const auto failure = runOnContextThread([&] { buildAppContext(noWindow, orvexFixtureSite()); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->exitCode, 101);
    // Only part of the text is searched for, since the thread runner puts its own prefix before
    // the exception's message.
    EXPECT_NE(failure->message.find("no window entry"), std::string::npos);
}

TEST(PrivateRuntimeFolder, SetOnlyWhenConfiguredAndTheExecutableFolderIsKnown) {
    using P = std::filesystem::path;
    EXPECT_EQ(privateRuntimeFolderValue(std::nullopt, P("/opt/orvex/orvex")), std::nullopt);
    // The configured folder replaces the program's file name: "/opt/orvex/orvex" with "webview"
    // gives "/opt/orvex/webview".
    EXPECT_EQ(privateRuntimeFolderValue("webview", P("/opt/orvex/orvex")),
              std::optional<std::string>("/opt/orvex/webview"));
    EXPECT_EQ(privateRuntimeFolderValue("rt/engine", P("/opt/orvex/orvex")),
              std::optional<std::string>("/opt/orvex/rt/engine"));
    EXPECT_EQ(privateRuntimeFolderValue("webview", std::nullopt), std::nullopt);
    // A bare "orvex" has an empty parent path, so there is no folder to build on and the variable
    // is left alone.
    EXPECT_EQ(privateRuntimeFolderValue("webview", P("orvex")), std::nullopt);
}

}  // namespace
}  // namespace orvex::shell
