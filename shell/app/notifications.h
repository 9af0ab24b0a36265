#pragma once
// Native desktop notifications: the pages' standard Notification facility and the bridge's
// notification service both end up on the desktop's notification service (D-Bus).

#include <QString>

class QWebEngineProfile;

namespace orvex::shell {

// Shows one notification; false when the desktop has no notification service.
bool showDesktopNotification(const QString& appName, const QString& title, const QString& body);

// Routes the profile's web notifications to the desktop.
void installNotificationPresenter(QWebEngineProfile* profile, const QString& appName);

}  // namespace orvex::shell
