#pragma once
// Self-update: asks the release feed for a newer release, downloads it with progress, checks its
// signature against the configured key and replaces the program file. Held offers are named by
// a number that the page passes back (and releases when it drops the offer).

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

#include "release.h"

class QNetworkAccessManager;

namespace orvex::shell {

class Updater : public QObject {
    Q_OBJECT
public:
    Updater(UpdaterSettings settings, QString runningVersion, QString installTarget,
            QObject* parent = nullptr);

    // Answers the offer ({rid, version, notes, pubDate}) or an empty object when nothing is
    // offered; `error` is set when the feed could not be read.
    using CheckDone = std::function<void(const QJsonObject& offer, const QString& error)>;
    void check(const CheckDone& done);

    // Events: {event: "Started", contentLength: n|null}, {event: "Progress", chunkLength: n},
    // {event: "Finished"}. `done` gets an empty error on success.
    using Event = std::function<void(const QJsonObject& event)>;
    using Done = std::function<void(const QString& error)>;
    void downloadAndInstall(int rid, const Event& onEvent, const Done& done);

    void release(int rid) { offers_.remove(rid); }

private:
    UpdaterSettings settings_;
    QString runningVersion_;
    QString installTarget_;
    QNetworkAccessManager* network_;
    QHash<int, ReleaseOffer> offers_;
    int nextRid_ = 1;
    bool checking_ = false;
    bool installing_ = false;
};

// The shipped settings, with ORVEX_UPDATER_FEED_URL / ORVEX_UPDATER_PUBLIC_KEY from the
// environment taking the place of the build's values when set.
UpdaterSettings configuredUpdaterSettings();

}  // namespace orvex::shell
