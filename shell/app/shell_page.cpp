/*
 * Ties a web page to the shell: it publishes the bridge object on a web channel, answers the
 * engine's permission, close and print requests, and passes new windows and sign-in navigations on
 * to the Shell. The role given at construction decides how much of this is wired: Written gets
 * neither channel nor page scripts, and only Main opens windows and forwards sign-ins. Requests
 * that concern a window go through hostWindow(), which can be null, so its callers here test the
 * result.
 */
#include "shell_page.h"

#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

#include "app_config.h"
#include "bridge.h"
#include "page_scripts.h"
#include "shell.h"
#include "shell_window.h"
#include "signin_forward.h"

namespace orvex::shell {

bool isLocalOriginUrl(const QUrl& url) {
    return url.scheme() == QLatin1String(kLocalScheme.data(), kLocalScheme.size()) &&
           url.host() == QLatin1String(kLocalHost.data(), kLocalHost.size());
}

ShellPage::ShellPage(Shell& shell, Role role, const QString& windowLabel, bool openedByLocalPage,
                     QObject* parent)
    : QWebEnginePage(shell.profile(), parent),
      shell_(shell),
      role_(role),
      label_(windowLabel),
      openedByLocalPage_(openedByLocalPage),
      channel_(new QWebChannel(this)),
      bridge_(new ShellBridge(shell, *this, this)) {
    channel_->registerObject(QStringLiteral("shell"), bridge_);
    // The written page's document is shown (and its scripts run) in the window's own page, which
    // has the bridge.
    if (role_ != Role::Written) {
        setWebChannel(channel_);
        installPageScripts(*this);
    }

    if (role_ == Role::Main) {
        connect(this, &QWebEnginePage::newWindowRequested, &shell_,
                [this](QWebEngineNewWindowRequest& request) {
                    shell_.openDocumentWindow(*this, request);
                });
    }
    // Notifications for pages of the local origin only.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                const bool grant = feature == Notifications && isLocalOriginUrl(origin);
                setFeaturePermission(origin, feature,
                                     grant ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
    // Document windows have no new-window handler: their requests are refused.
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (auto* window = hostWindow()) window->close();
    });
    connect(this, &QWebEnginePage::printRequested, this, [this] {
        if (printRequestsIgnored_) return;
        if (ShellWindow* window = hostWindow()) shell_.printWindow(window, [](bool, auto&) {});
    });
}

void ShellPage::setHostWindow(ShellWindow* window) { hostWindow_ = window; }

ShellWindow* ShellPage::hostWindow() const {
    // An explicitly set window wins. Otherwise the view showing the page leads to its top-level
    // widget; a page without a view, or a view outside a ShellWindow, gives null.
    if (hostWindow_) return hostWindow_;
    auto* view = qobject_cast<QWebEngineView*>(QWebEngineView::forPage(this));
    return view ? qobject_cast<ShellWindow*>(view->window()) : nullptr;
}

bool ShellPage::onLocalOrigin() const {
    const QUrl current = url();
    if (isLocalOriginUrl(current)) return true;
    // A blank document has no scheme or host to compare, so the opener's origin recorded at
    // construction decides.
    return openedByLocalPage_ && (current.isEmpty() || current == QUrl("about:blank"));
}

bool ShellPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (role_ != Role::Main || !isMainFrame) {
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    const QByteArray address = url.toEncoded();
    const auto target = signInForwardTarget(std::string_view(address.data(), address.size()),
                                            shell_.context().config.publicSiteHost, kLocalOrigin);
    // Without a target the navigation simply goes ahead. With one it is refused, and the queued
    // call gets its own copy of the text, because `target` no longer exists when that call runs.
    if (!target) return true;
    // The forward runs after this answer, so cancelling is never delayed by the new navigation.
    QMetaObject::invokeMethod(
        &shell_,
        [shell = &shell_, t = QString::fromStdString(*target)] { shell->forwardSignIn(t); },
        Qt::QueuedConnection);
    return false;
}

}  // namespace orvex::shell
