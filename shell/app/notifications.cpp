/*
 * Shows notifications through a blocking Notify call on the session bus; the presenter installed
 * on a web profile feeds page notifications through the same function.
 */
#include "notifications.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

namespace orvex::shell {

bool showDesktopNotification(const QString& appName, const QString& title, const QString& body) {
    QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                           QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"),
                           QDBusConnection::sessionBus());
    if (!service.isValid()) return false;
    // Id 0 asks for a new notification rather than replacing one, and timeout -1 leaves the expiry
    // to the desktop.
    const QDBusReply<uint> reply =
        service.call(QStringLiteral("Notify"), appName, uint(0), QString(), title, body,
                     QStringList(), QVariantMap(), int(-1));
    return reply.isValid();
}

void installNotificationPresenter(QWebEngineProfile* profile, const QString& appName) {
    profile->setNotificationPresenter(
        [appName](std::unique_ptr<QWebEngineNotification> notification) {
            const bool shown =
                showDesktopNotification(appName, notification->title(), notification->message());
            if (shown) notification->show();
            // Runs whether or not the desktop took the notification, so the page's object ends
            // here and clicks are not passed back.
            notification->close();
        });
}

}  // namespace orvex::shell
