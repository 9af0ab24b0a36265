#pragma once
// A web page of one of the shell's windows, with its bridge to the shell.

#include <QPointer>
#include <QWebEnginePage>

class QWebChannel;

namespace orvex::shell {

class Shell;
class ShellBridge;
class ShellWindow;

class ShellPage : public QWebEnginePage {
    Q_OBJECT
public:
    // Written: the view-less page that an opener writes a document window's content into.
    enum class Role { Main, Document, Written };

    // `openedByLocalPage`: a document window whose opener showed the local origin; its
    // about:blank document then has the opener's origin.
    ShellPage(Shell& shell, Role role, const QString& windowLabel, bool openedByLocalPage,
              QObject* parent);

    Role role() const { return role_; }
    const QString& windowLabel() const { return label_; }
    ShellWindow* hostWindow() const;
    ShellBridge* bridge() const { return bridge_; }
    // For a page shown through another page of the window (see Shell::openDocumentWindow).
    void setHostWindow(ShellWindow* window);
    void setPrintRequestsIgnored(bool ignored) { printRequestsIgnored_ = ignored; }

    // Whether the page's current document belongs to the local origin. Only such pages may call
    // shell services: an outside site shown in a window finds no bridge and is refused.
    bool onLocalOrigin() const;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    Shell& shell_;
    Role role_;
    QString label_;
    bool openedByLocalPage_;
    QWebChannel* channel_;
    ShellBridge* bridge_;
    QPointer<ShellWindow> hostWindow_;
    bool printRequestsIgnored_ = false;
};

bool isLocalOriginUrl(const QUrl& url);

}  // namespace orvex::shell
