// The updater against a release feed served on loopback by the test: check, download with
// progress, signature check, install; and the refusals that leave the old program in place.

#include "updater.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <map>

#include "test_signing.h"

namespace orvex::shell {
namespace {

// Runs the event loop in short slices until the condition holds or time runs out. FeedServer
// answers from this same thread, so a plain sleep would stall the very requests being waited for.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        // Ends the slice after 10 ms even if nothing happens, so the condition and the deadline
        // are looked at again.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asks once more, so a condition met during the last slice still counts as success after the
    // deadline.
    return done();
}

// Answers GET <path> from a table; `withLength` false sends no Content-Length and ends the
// body by closing the connection.
class FeedServer {
public:
    struct File {
        QByteArray body;
        bool withLength = true;
    };
    FeedServer() {
        // Port 0 lets the system pick a free port, which url() reads back, so parallel test runs
        // do not collide.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // "GET /latest.json HTTP/1.1" splits at the spaces into three parts, and part
                    // 1 is the path. value() gives an empty array when there is no such part,
                    // which ends in the 404 branch.
                    const QByteArray path = request.split(' ').value(1);
                    const auto file = files.find(path.toStdString());
                    QByteArray head;
                    if (file == files.end()) {
                        head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                        socket->write(head);
                    } else {
                        // Each connection serves one response. When no length is sent, the close
                        // is the only mark of where the body ends.
                        head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
                        if (file->second.withLength) {
                            head +=
                                "Content-Length: " + QByteArray::number(file->second.body.size()) +
                                "\r\n";
                        }
                        socket->write(head + "\r\n" + file->second.body);
                    }
                    // Closes only after the queued bytes are written, so a large body is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // Looked up anew for each request, so a test can publish another release while the server
    // runs.
    std::map<std::string, File> files;

private:
    QTcpServer server_;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when the library was already set up by an earlier test, and only a
        // negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        ASSERT_TRUE(dir_.isValid());
        target_ = dir_.filePath("orvex");
        // The local QFile closes at the end of SetUp, which puts the old content on disk before
        // the test body starts.
        QFile old(target_);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old program 1.0.6");
    }

    // Puts a release and the feed describing it on the server. The served and the signed bytes are
    // separate arguments, so a test can offer a file that its signature does not cover.
    void publish(const std::string& version, const QByteArray& served,
                 const std::string& signedBytes, bool withLength = true) {
        feed_.files["/orvex.bin"] = {served, withLength};
        const QJsonObject platform{{"url", server_.url("/orvex.bin")},
                                   {"signature", QString::fromStdString(key_.sign(signedBytes))}};
        // The platform entry is filed under the key of the machine running the test, so the
        // updater finds it on any system.
        const QJsonObject feed{
            {"version", QString::fromStdString(version)},
            {"notes", "Исправления"},
            {"pub_date", "2026-12-18T12:00:00Z"},
            {"platforms", QJsonObject{{QString::fromStdString(currentPlatformKey()), platform}}}};
        server_.files["/latest.json"] = {QJsonDocument(feed).toJson(), true};
    }

    // Every updater starts as version 1.0.6 and trusts only key_, the key publish() signs with.
    // The feed address is fixed here, but its content may be published later.
    Updater makeUpdater() {
        UpdaterSettings settings;
        settings.feedUrl = server_.url("/latest.json").toStdString();
        settings.publicKey = key_.publicKey();
        return Updater(settings, "1.0.6", target_);
    }

    // Turns the callback into a blocking call. An empty object means that no update was offered;
    // an error fails the test.
    QJsonObject check(Updater& updater) {
        QJsonObject offer;
        bool done = false;
        updater.check([&](const QJsonObject& o, const QString& error) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            offer = o;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return offer;
    }

    // Installs the offer; returns the error ("" on success) and collects the events.
    QString install(Updater& updater, int rid, QJsonArray& events) {
        // An empty string already means success, so a separate marker shows that the callback has
        // not run yet.
        QString result = "pending";
        updater.downloadAndInstall(
            rid, [&](const QJsonObject& e) { events.append(e); },
            [&](const QString& error) { result = error; });
        EXPECT_TRUE(waitUntil([&] { return result != "pending"; }));
        return result;
    }

    QByteArray installed() {
        QFile f(target_);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    TestKey key_;
    FeedServer server_;
    // A second name for server_, so files stored through either one land in the same table.
    FeedServer& feed_ = server_;
    QTemporaryDir dir_;
    QString target_;
};

TEST_F(UpdaterTest, ANewerSignedReleaseIsDownloadedWithProgressAndInstalled) {
    const QByteArray release(200000, 'R');
    publish("1.0.7", release, release.toStdString());
    Updater updater = makeUpdater();
    const QJsonObject offer = check(updater);
    ASSERT_FALSE(offer.isEmpty());
    EXPECT_EQ(offer["version"].toString(), "1.0.7");
    EXPECT_EQ(offer["notes"].toString(), "Исправления");

    QJsonArray events;
    EXPECT_EQ(install(updater, offer["rid"].toInt(), events), "");
    EXPECT_EQ(installed(), release);
    // At least one Progress must come between Started and Finished.
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first().toObject()["event"].toString(), "Started");
    EXPECT_EQ(events.first().toObject()["contentLength"].toInteger(), release.size());
    EXPECT_EQ(events.last().toObject()["event"].toString(), "Finished");
    // How the body is split into chunks depends on the network, so only their sum is fixed: it
    // must reach 200000.
    qint64 received = 0;
    for (const auto& value : events) {
        const QJsonObject e = value.toObject();
        if (e["event"].toString() == "Progress") received += e["chunkLength"].toInteger();
    }
    EXPECT_EQ(received, release.size());
}

TEST_F(UpdaterTest, AReleaseWithoutATotalLengthStillInstalls) {
    const QByteArray release(50000, 'N');
    publish("1.0.8", release, release.toStdString(), false);
    Updater updater = makeUpdater();
    const QJsonObject offer = check(updater);
    ASSERT_FALSE(offer.isEmpty());
    QJsonArray events;
    EXPECT_EQ(install(updater, offer["rid"].toInt(), events), "");
    ASSERT_FALSE(events.isEmpty());
    // With no Content-Length the total is unknown, and Started reports null instead of a number.
    EXPECT_TRUE(events.first().toObject()["contentLength"].isNull());
    EXPECT_EQ(installed(), release);
}

TEST_F(UpdaterTest, ATamperedReleaseIsRefusedAndTheOldProgramStays) {
    // The signature is genuine but made over other bytes, so the offer still appears and the
    // refusal comes only at install, once the file has been downloaded.
    publish("1.0.7", "evil program", "good program");
    Updater updater = makeUpdater();
    const QJsonObject offer = check(updater);
    ASSERT_FALSE(offer.isEmpty());
    QJsonArray events;
    EXPECT_EQ(install(updater, offer["rid"].toInt(), events),
              "update refused: the signature does not match the downloaded file");
    EXPECT_EQ(installed(), "old program 1.0.6");
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsNotOfferedAndReleasedOffersAreGone) {
    Updater updater = makeUpdater();
    // Covers the equal and the lower version. Both are correctly signed, so the version alone
    // keeps them from being offered.
    for (const char* version : {"1.0.6", "1.0.5"}) {
        publish(version, "x", "x");
        EXPECT_TRUE(check(updater).isEmpty()) << version;
    }
    // This release is newer and valid, so the install below can fail only because its offer was
    // released.
    publish("1.0.7", "x", "x");
    const int rid = check(updater)["rid"].toInt();
    updater.release(rid);
    QJsonArray events;
    EXPECT_EQ(install(updater, rid, events), "no such update offer");
    EXPECT_EQ(installed(), "old program 1.0.6");
}

}  // namespace
}  // namespace orvex::shell

int main(int argc, char** argv) {
    // The application object must exist before the tests run, since waitUntil and the sockets
    // depend on its event handling.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
