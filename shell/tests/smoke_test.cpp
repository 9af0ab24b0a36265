// Starts the real shell offscreen, twice, and drives its pages over the DevTools protocol:
// the cabinet loads from the embedded table, the bridge is there, window.open makes
// "document-1" titled "Orvex", downloads go ahead, outside pages get no bridge, and
// localStorage survives into the second run. Every wait is bounded.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "test_signing.h"

// Readable failures for JSON values.
void PrintTo(const QJsonValue& value, std::ostream* os) {
    *os << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

QString shellBinary;

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One DevTools page session.
class Page {
public:
    bool open(const QString& url) {
        QObject::connect(&ws_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
            if (msg.contains("id")) results_[msg["id"].toInt()] = msg;
        });
        ws_.open(QUrl(url));
        return waitUntil([this] { return ws_.state() == QAbstractSocket::ConnectedState; }, 10000);
    }

    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params,
                                    int timeoutMs = 15000) {
        const int id = nextId_++;
        ws_.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
                .toJson(QJsonDocument::Compact)));
        if (!waitUntil([&] { return results_.count(id) > 0; }, timeoutMs)) return std::nullopt;
        return results_[id];
    }

    // Evaluates an expression (awaiting a promise) and returns its JSON value; on an exception or
    // a timeout returns the text "EXCEPTION: ..." so the failing check shows why.
    QJsonValue eval(const QString& expression, int timeoutMs = 15000) {
        const auto reply =
            call("Runtime.evaluate",
                 {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                 timeoutMs);
        if (!reply) return QStringLiteral("EXCEPTION: timed out: ") + expression;
        if (reply->contains("error")) {
            return QStringLiteral("EXCEPTION: ") +
                   QString::fromUtf8(
                       QJsonDocument((*reply)["error"].toObject()).toJson(QJsonDocument::Compact));
        }
        const QJsonObject result = (*reply)["result"].toObject();
        if (result.contains("exceptionDetails")) {
            return QStringLiteral("EXCEPTION: ") +
                   QString::fromUtf8(QJsonDocument(result["exceptionDetails"].toObject())
                                         .toJson(QJsonDocument::Compact));
        }
        return result["result"].toObject()["value"];
    }

private:
    QWebSocket ws_;
    int nextId_ = 1;
    std::map<int, QJsonObject> results_;
};

class RunningShell {
public:
    explicit RunningShell(const QString& root, const QString& binary = shellBinary,
                          const QProcessEnvironment& extra = {})
        : port_(freePort()) {
        QDir().mkpath(root + "/home/Downloads");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString("127.0.0.1:%1").arg(port_));
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        env.insert("ORVEX_SHELL_PROFILE_DIR", root + "/profile");
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_DATA_HOME", root + "/home/.local/share");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(binary, {});
    }

    ~RunningShell() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QJsonArray targets() {
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port_)));
        std::unique_ptr<QNetworkReply> reply(nam_.get(request));
        waitUntil([&] { return reply->isFinished(); }, 3000);
        if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) return {};
        return QJsonDocument::fromJson(reply->readAll()).array();
    }

    // The DevTools address of the first page target that `match` accepts.
    // `ownProcess` false: the pages may belong to a later run that this object did not start.
    std::optional<QString> waitForTarget(const std::function<bool(const QJsonObject&)>& match,
                                         int timeoutMs = 30000, bool ownProcess = true) {
        std::optional<QString> found;
        waitUntil(
            [&] {
                if (ownProcess && process_.state() == QProcess::NotRunning) return true;
                for (const auto& t : targets()) {
                    const QJsonObject target = t.toObject();
                    if (target["type"].toString() == "page" && match(target)) {
                        found = target["webSocketDebuggerUrl"].toString();
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Waits for the process to end by itself; its exit code, or -1.
    int waitForExit(int timeoutMs) {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)) {
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }

    // Ends the run as a user would (the shell closes its windows on SIGTERM); the exit code.
    int stop() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(20000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }

private:
    int port_;
    QProcess process_;
    QNetworkAccessManager nam_;
};

// Rendered, and still on the same address a second later (the cabinet may move a visitor on to
// the sign-in page first, which replaces the page's context).
bool waitForSettledPage(Page& page, int timeoutMs = 30000) {
    const QString probe =
        "(() => { const root = document.getElementById('root');"
        " return document.readyState === 'complete' && !!root && root.childElementCount > 0"
        " ? location.href : ''; })()";
    QString last;
    return waitUntil(
        [&] {
            const QString now = page.eval(probe, 3000).toString();
            const bool settled = !now.isEmpty() && !now.startsWith("EXCEPTION") && now == last;
            last = now;
            if (!settled) QThread::msleep(300);
            return settled;
        },
        timeoutMs);
}

// Records the request lines that reach it and answers each with an empty JSON object that any
// origin may read: a stand-in for the API server that a development setting points the shell at.
class ApiRecorder {
public:
    ApiRecorder() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    requests.append(QString::fromUtf8(head.left(head.indexOf("\r\n"))));
                    socket->write(
                        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\n"
                        "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: *\r\n"
                        "Content-Length: 2\r\n\r\n{}");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QStringList requests;

private:
    QTcpServer server_;
};

TEST(ShellSmoke, CabinetBridgeDocumentWindowsAndLastingStorage) {
    ASSERT_FALSE(shellBinary.isEmpty());
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The main window starts on the cabinet, which sends a visitor without a session on to the
    // sign-in page with the cabinet as its "next" address.
    const auto isCabinet = [](const QJsonObject& t) {
        const QString url = t["url"].toString();
        return url == "orvex://app/cabinet/" || url.startsWith("orvex://app/login/");
    };
    const QString startedOnCabinet =
        "location.href === 'orvex://app/cabinet/' || "
        "new URLSearchParams(location.search).get('next') === '/cabinet/'";

    // The first run: a 1400 × 1000 screen, smaller than the configured window, and the API at a
    // development address.
    ApiRecorder api;
    const QString screens = root.path() + "/screens.json";
    {
        QFile file(screens);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1400, "height": 1000,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    QProcessEnvironment firstEnv;
    firstEnv.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
    firstEnv.insert("ORVEX_API_BASE", api.base() + "/");

    {
        SCOPED_TRACE("first run");
        RunningShell shell(root.path(), shellBinary, firstEnv);
        const auto mainUrl = shell.waitForTarget(isCabinet);
        ASSERT_TRUE(mainUrl) << "the main window never showed the cabinet";
        Page main;
        ASSERT_TRUE(main.open(*mainUrl));

        // The page, its hashed script and its style come from the embedded table.
        ASSERT_TRUE(waitForSettledPage(main)) << "the page never rendered";
        EXPECT_EQ(main.eval(startedOnCabinet), QJsonValue(true));
        EXPECT_EQ(main.eval("document.styleSheets.length > 0"), QJsonValue(true));

        // The sign-in page asked the development address for the sign-in methods.
        EXPECT_TRUE(waitUntil(
            [&] {
                return api.requests.filter(QStringLiteral(" /api/v1/auth/methods ")).size() > 0;
            },
            15000))
            << api.requests.join(" | ").toStdString();
        // The first window fits the 1400-pixel-wide screen.
        EXPECT_EQ(main.eval("screen.width + 'x' + screen.height"), QJsonValue("1400x1000"));
        EXPECT_EQ(main.eval("window.outerWidth <= 1400 && window.outerHeight <= 1000 &&"
                            " window.innerWidth >= 1024 && window.innerHeight >= 680"),
                  QJsonValue(true))
            << main.eval("[outerWidth, outerHeight, innerWidth, innerHeight].join(' ')")
                   .toString()
                   .toStdString();
        // Same-origin fetch works on the local scheme, with the root page for unknown paths.
        EXPECT_EQ(main.eval("fetch('/cabinet/').then(r => r.text()).then(t => "
                            "t.includes('<div id=\"root\">'))"),
                  QJsonValue(true));
        EXPECT_EQ(main.eval("fetch('/no/such/page/?x=1').then(r => r.status + ' ' + "
                            "r.headers.get('content-type'))"),
                  QJsonValue("200 text/html"));

        // The bridge and the permission set.
        EXPECT_EQ(main.eval("typeof window.orvexShell === 'object' && orvexShell.window.label"),
                  QJsonValue("main"));
        EXPECT_EQ(main.eval("orvexShell.app.getVersion()"), QJsonValue("1.0.6"));
        EXPECT_EQ(main.eval("orvexShell.app.getIdentifier()"), QJsonValue("ru.tarnquill.desktop"));
        // The page's own notifications: asking the shell grants them to the local origin.
        EXPECT_EQ(main.eval("Notification.requestPermission()"), QJsonValue("granted"));
        EXPECT_EQ(main.eval("orvexShell.notification.requestPermission()"), QJsonValue("granted"));
        EXPECT_EQ(main.eval("orvexShell.invoke('process:exit').then(() => 'granted', String)"),
                  QJsonValue("process:exit not allowed on window \"main\""));

        // Sub-frames get no channel, so they cannot call the shell: neither one of the local
        // origin (the channel would not tell the shell which frame spoke) nor another origin's.
        const QString frames =
            "(async () => { const out = [];"
            " const same = document.createElement('iframe'); same.srcdoc = '<p>same';"
            " document.body.append(same); await new Promise(r => same.onload = r);"
            " out.push(typeof same.contentWindow.qt + ',' + typeof same.contentWindow.orvexShell);"
            " const heard = new Promise(r => window.addEventListener('message', e => r(e.data), "
            "{once: true}));"
            " const other = document.createElement('iframe');"
            " other.src = 'data:text/html,<script>parent.postMessage(typeof qt + \\',\\' + typeof "
            "orvexShell, \\'*\\')<\\/script>';"
            " document.body.append(other); out.push(await heard);"
            " same.remove(); other.remove(); return out.join('|'); })()";
        EXPECT_EQ(main.eval(frames), QJsonValue("undefined,undefined|undefined,undefined"));
        EXPECT_EQ(main.eval("typeof window.qt"), QJsonValue("object"));

        // window.open makes "document-1" titled "Orvex", and the opener writes its document.
        EXPECT_EQ(main.eval("(() => { const w = window.open('', '_blank', 'width=640,height=480');"
                            " w.document.write('<!doctype html><title>Акт</title><p>Документ');"
                            " w.document.close(); window.__doc = w; return !!w; })()"),
                  QJsonValue(true));
        const QString findDocument =
            "(async () => { for (let i = 0; i < 100; i++) {"
            " const all = await orvexShell.window.list();"
            " const d = all.find(w => w.label === 'document-1');"
            " if (d) return d.label + '|' + d.title + '|' + all.length;"
            " await new Promise(r => setTimeout(r, 50)); } return 'none'; })()";
        EXPECT_EQ(main.eval(findDocument), QJsonValue("document-1|Orvex|2"));
        // The opener keeps its hold on the window it wrote into.
        EXPECT_EQ(main.eval("!window.__doc.closed && window.__doc.document.body.textContent"),
                  QJsonValue("Документ"));

        // The window shows the written document, with the bridge.
        const auto docUrl = shell.waitForTarget(
            [](const QJsonObject& t) {
                return t["title"].toString() == "Акт" && t["url"].toString() != "about:blank";
            },
            10000);
        ASSERT_TRUE(docUrl) << "the document window shows no document";
        Page doc;
        ASSERT_TRUE(doc.open(*docUrl));
        EXPECT_EQ(doc.eval("document.body.textContent"), QJsonValue("Документ"));
        EXPECT_EQ(doc.eval("orvexShell.window.label"), QJsonValue("document-1"));
        EXPECT_EQ(doc.eval("orvexShell.window.getTitle()"), QJsonValue("Orvex"));

        // A download from the document window goes ahead without a question (the engine would
        // cancel one that no handler accepts).
        doc.eval(
            "(() => { const a = document.createElement('a');"
            " a.href = URL.createObjectURL(new Blob(['акт'], {type: 'text/plain'}));"
            " a.download = 'smoke-act.txt'; document.body.append(a); a.click(); })()");
        const QString downloaded = root.path() + "/home/Downloads/smoke-act.txt";
        EXPECT_TRUE(waitUntil([&] { return QFile(downloaded).size() == 6; }, 15000))
            << "no download at " << downloaded.toStdString();

        EXPECT_EQ(main.eval(QString("localStorage.setItem('orvex-smoke', '%1'); "
                                    "localStorage.getItem('orvex-smoke')")
                                .arg(token)),
                  QJsonValue(token));
        EXPECT_EQ(shell.stop(), 0);
    }

    {
        SCOPED_TRACE("second run");
        RunningShell shell(root.path());
        const auto mainUrl = shell.waitForTarget(isCabinet);
        ASSERT_TRUE(mainUrl);
        Page main;
        ASSERT_TRUE(main.open(*mainUrl));
        ASSERT_TRUE(waitForSettledPage(main)) << "the page never rendered";
        EXPECT_EQ(main.eval("localStorage.getItem('orvex-smoke')"), QJsonValue(token));

        // A page of another origin in the main window finds no bridge and no channel.
        ASSERT_TRUE(main.call("Page.navigate",
                              {{"url", "data:text/html,<title>outside</title><p>outside"}}));
        QJsonValue outside;
        waitUntil(
            [&] {
                outside = main.eval(
                    "document.title + '|' + typeof window.orvexShell + '|' +"
                    " typeof window.qt",
                    3000);
                return outside.toString().startsWith("outside|");
            },
            15000);
        EXPECT_EQ(outside, QJsonValue("outside|undefined|undefined"));

        // The public site's sign-in return comes back into the embedded /login/ page.
        main.call("Page.navigate", {{"url", "https://orvex.ru/login?code=1&state=abc"}});
        QJsonValue landed;
        waitUntil(
            [&] {
                landed = main.eval("location.href", 3000);
                return landed == QJsonValue("orvex://app/login/?code=1&state=abc");
            },
            15000);
        EXPECT_EQ(landed, QJsonValue("orvex://app/login/?code=1&state=abc"));
        EXPECT_EQ(shell.stop(), 0);
    }
}

// Serves a release feed and the release file on loopback.
class ReleaseServer {
public:
    ReleaseServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray path = socket->readAll().split(' ').value(1);
                    const QByteArray body = files.value(path);
                    socket->write("HTTP/1.1 " +
                                  QByteArray(files.contains(path) ? "200 OK" : "404 Not Found") +
                                  "\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    QHash<QByteArray, QByteArray> files;

private:
    QTcpServer server_;
};

// The process running `binary`, found through /proc (the restarted shell is not our child).
std::optional<pid_t> processRunning(const QString& binary) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe == std::filesystem::path(binary.toStdString())) {
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        }
    }
    return std::nullopt;
}

TEST(ShellSmoke, UpdatesFromASignedLoopbackReleaseAndRestarts) {
    ASSERT_GE(sodium_init(), 0);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A copy of the shell is what gets replaced; the release is the same program with a mark
    // appended, so the restarted program runs and the replacement shows.
    const QString program = root.path() + "/orvex";
    ASSERT_TRUE(QFile::copy(shellBinary, program));
    QFile::setPermissions(program, QFile::permissions(shellBinary));
    QFile original(shellBinary);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray release = original.readAll() + "\n#orvex release 1.0.7\n";

    const orvex::shell::TestKey key;
    ReleaseServer server;
    server.files["/orvex-1.0.7.bin"] = release;
    const QJsonObject platform{
        {"url", server.url("/orvex-1.0.7.bin")},
        {"signature", QString::fromStdString(key.sign(release.toStdString()))}};
    server.files["/latest.json"] =
        QJsonDocument(QJsonObject{{"version", "1.0.7"},
                                  {"notes", "Исправления"},
                                  {"pub_date", "2026-12-18T12:00:00Z"},
                                  {"platforms", QJsonObject{{"linux-x86_64", platform},
                                                            {"linux-aarch64", platform}}}})
            .toJson();

    QProcessEnvironment extra;
    extra.insert("ORVEX_UPDATER_FEED_URL", server.url("/latest.json"));
    extra.insert("ORVEX_UPDATER_PUBLIC_KEY", QString::fromStdString(key.publicKey()));
    RunningShell shell(root.path(), program, extra);
    const auto isLocal = [](const QJsonObject& t) {
        return t["url"].toString().startsWith("orvex://app/");
    };
    const auto mainUrl = shell.waitForTarget(isLocal);
    ASSERT_TRUE(mainUrl);
    Page main;
    ASSERT_TRUE(main.open(*mainUrl));
    ASSERT_TRUE(waitForSettledPage(main));

    EXPECT_EQ(main.eval("orvexShell.updater.check().then(o => o && o.version)"),
              QJsonValue("1.0.7"));
    EXPECT_EQ(
        main.eval(
            "(async () => { const o = await orvexShell.updater.check(); let got = 0, total = -1;"
            " await orvexShell.updater.downloadAndInstall(o.rid, e => {"
            "  if (e.event === 'Started') total = e.contentLength;"
            "  if (e.event === 'Progress') got += e.chunkLength; });"
            " return got === total && total > 0; })()",
            60000),
        QJsonValue(true));
    QFile installed(program);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), release);

    // The page goes with its window, so the restart is asked after this answer is on its way.
    EXPECT_EQ(main.eval("setTimeout(() => orvexShell.process.restart(), 100), 'asked'"),
              QJsonValue("asked"));
    EXPECT_EQ(shell.waitForExit(20000), 0);
    // The program comes back on its own; the page of the new run loads.
    ASSERT_TRUE(waitUntil([&] { return processRunning(program).has_value(); }, 20000));
    const auto again = shell.waitForTarget(isLocal, 30000, false);
    EXPECT_TRUE(again) << "the restarted shell shows no page";
    if (const auto pid = processRunning(program)) {
        ::kill(*pid, SIGTERM);
        waitUntil([&] { return !processRunning(program).has_value(); }, 20000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) shellBinary = QString::fromLocal8Bit(argv[1]);
    return RUN_ALL_TESTS();
}
