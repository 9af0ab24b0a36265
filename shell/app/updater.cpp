/*
 * Updates the program in two steps driven by Qt's event loop. check() fetches the feed, keeps a
 * suitable offer in offers_ and answers with its number; downloadAndInstall() takes that number,
 * downloads the file into memory, verifies it and replaces the program file. Network results
 * arrive through the callbacks after the method has returned, while early refusals call back
 * before it returns. checking_ and installing_ each admit one operation of their own kind, so a
 * check may overlap an installation.
 */
#include "updater.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

namespace orvex::shell {
namespace {

// Fails only when the text is not a JSON object. Missing or wrongly typed members become empty
// strings, so {} gives a feed with an empty version, which selectOffer() then turns down.
std::optional<ReleaseFeed> parseFeed(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    ReleaseFeed feed;
    feed.version = o.value("version").toString().toStdString();
    feed.notes = o.value("notes").toString().toStdString();
    feed.pubDate = o.value("pub_date").toString().toStdString();
    const QJsonObject platforms = o.value("platforms").toObject();
    for (auto it = platforms.begin(); it != platforms.end(); ++it) {
        const QJsonObject p = it.value().toObject();
        feed.platforms[it.key().toStdString()] = {p.value("url").toString().toStdString(),
                                                  p.value("signature").toString().toStdString()};
    }
    return feed;
}

}  // namespace

UpdaterSettings configuredUpdaterSettings() {
    UpdaterSettings s;
    // The build's value is used only when the variable is absent. A variable set to nothing counts
    // as set, and an empty feed address makes check() offer nothing.
    s.feedUrl =
        qEnvironmentVariable("ORVEX_UPDATER_FEED_URL", ORVEX_UPDATER_FEED_URL).toStdString();
    s.publicKey =
        qEnvironmentVariable("ORVEX_UPDATER_PUBLIC_KEY", ORVEX_UPDATER_PUBLIC_KEY).toStdString();
    return s;
}

Updater::Updater(UpdaterSettings settings, QString runningVersion, QString installTarget,
                 QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      runningVersion_(std::move(runningVersion)),
      installTarget_(std::move(installTarget)),
      network_(new QNetworkAccessManager(this)) {}

void Updater::check(const CheckDone& done) {
    // Two empty arguments mean "no offer and no error", so a build without a feed address behaves
    // like one that is up to date.
    if (settings_.feedUrl.empty()) {
        done({}, {});
        return;
    }
    if (checking_) {
        done({}, QStringLiteral("a check is already running"));
        return;
    }
    if (!isAcceptableReleaseUrl(settings_.feedUrl)) {
        done({}, QStringLiteral("the release feed address is not https"));
        return;
    }
    checking_ = true;
    QNetworkRequest request(QUrl(QString::fromStdString(settings_.feedUrl)));
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
        reply->deleteLater();
        // Cleared ahead of every exit below, so that a failed check can be repeated.
        checking_ = false;
        if (reply->error() != QNetworkReply::NoError) {
            done({}, reply->errorString());
            return;
        }
        const auto feed = parseFeed(reply->readAll());
        if (!feed) {
            done({}, QStringLiteral("the release feed is not JSON"));
            return;
        }
        const auto offer = selectOffer(*feed, runningVersion_.toStdString(), currentPlatformKey());
        if (!offer) {
            done({}, {});
            return;
        }
        // Each successful check stores its offer under a new number, and it stays held until
        // release() removes it. Two checks that find the same version therefore hold two offers.
        const int rid = nextRid_++;
        offers_.insert(rid, *offer);
        done(QJsonObject{{"rid", rid},
                         {"version", QString::fromStdString(offer->version)},
                         {"notes", QString::fromStdString(offer->notes)},
                         {"pubDate", QString::fromStdString(offer->pubDate)}},
             {});
    });
}

void Updater::downloadAndInstall(int rid, const Event& onEvent, const Done& done) {
    const auto offer = offers_.constFind(rid);
    if (offer == offers_.constEnd()) {
        done(QStringLiteral("no such update offer"));
        return;
    }
    if (installing_) {
        done(QStringLiteral("an update is already being installed"));
        return;
    }
    installing_ = true;
    // Copied because offers_ can change during the download: a release() or a newly stored offer
    // would leave the iterator invalid.
    const ReleaseOffer release = *offer;
    QNetworkRequest request(QUrl(QString::fromStdString(release.download.url)));
    request.setTransferTimeout(60000);
    QNetworkReply* reply = network_->get(request);
    // The flag and the buffer are shared by handlers that run after this method has returned, so
    // they live on the heap until the last handler is gone.
    auto started = std::make_shared<bool>(false);
    auto body = std::make_shared<QByteArray>();
    // Whichever signal comes first sends "Started", and later calls do nothing. The finished
    // handler calls it too, so "Started" precedes "Progress" and "Finished" even for an empty
    // body.
    const auto start = [reply, started, onEvent] {
        if (*started) return;
        *started = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        onEvent({{"event", "Started"},
                 {"contentLength", length.isValid() ? QJsonValue(length.toLongLong())
                                                    : QJsonValue(QJsonValue::Null)}});
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, start);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, start, onEvent] {
        start();
        const QByteArray chunk = reply->readAll();
        body->append(chunk);
        onEvent({{"event", "Progress"}, {"chunkLength", chunk.size()}});
    });
    connect(
        reply, &QNetworkReply::finished, this, [this, reply, body, start, onEvent, done, release] {
            reply->deleteLater();
            installing_ = false;
            if (reply->error() != QNetworkReply::NoError) {
                done(reply->errorString());
                return;
            }
            start();
            // Bytes not yet taken by a readyRead handler are collected here; without them the
            // signature would be checked against a truncated file.
            if (const QByteArray rest = reply->readAll(); !rest.isEmpty()) {
                body->append(rest);
                onEvent({{"event", "Progress"}, {"chunkLength", rest.size()}});
            }
            const std::string_view file(body->constData(), body->size());
            // Nothing has been written to disk up to this point, and the bytes verified are the
            // same ones replaceExecutable() receives. `file` is only a view into `body`, which
            // must stay unchanged until both calls are done.
            if (auto refused =
                    verifyReleaseSignature(file, release.download.signature, settings_.publicKey)) {
                done(QStringLiteral("update refused: %1").arg(QString::fromStdString(*refused)));
                return;
            }
            if (auto failed = replaceExecutable(installTarget_.toStdString(), file)) {
                done(QString::fromStdString(*failed));
                return;
            }
            onEvent({{"event", "Finished"}});
            done({});
        });
}

}  // namespace orvex::shell
