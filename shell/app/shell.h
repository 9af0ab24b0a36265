#pragma once
// The running shell: its profile, windows by label, and the services that pages call through the
// bridge. Everything here lives on the UI thread.

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "startup.h"

class QWebEngineProfile;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;

namespace orvex::shell {

class ShellPage;
class ShellWindow;
class LocalSchemeHandler;
class Updater;

// Answers one bridge call: ok with a value, or an error string.
using CommandReply = std::function<void(bool ok, const QJsonValue& value)>;
using CommandHandler =
    std::function<void(ShellPage& caller, const QJsonValue& args, const CommandReply& reply)>;

class Shell : public QObject {
    Q_OBJECT
public:
    // `profileDir` empty means the profile's default place under the user's data folder.
    Shell(AppContext context, const QString& profileDir);
    ~Shell() override;

    const AppContext& context() const { return context_; }
    QWebEngineProfile* profile() const { return profile_; }

    // Builds and shows the main window from the first window entry. False when it cannot.
    bool createMainWindow(QString* error);

    ShellWindow* findWindow(const QString& label) const;
    QList<ShellWindow*> windows() const;

    // The main window's handlers.
    void forwardSignIn(const QString& target);
    void openDocumentWindow(ShellPage& opener, QWebEngineNewWindowRequest& request);

    // A page's call through the bridge: checked against the local origin and the permission set,
    // then handed to the command's handler.
    void runCommand(ShellPage& caller, const QString& command, const QJsonValue& args,
                    const CommandReply& reply);
    void addCommand(const QString& name, CommandHandler handler);

    // Prints the window's page through the print dialog.
    void printWindow(ShellWindow* window, const CommandReply& reply);
    // Ends the run; the caller starts the program anew once the profile is written out.
    void restart();
    bool restartRequested() const { return restartRequested_; }

    // Closes every window, so the profile is written out before the process ends.
    void closeAllWindows();

private:
    void registerWindow(ShellWindow* window);
    void acceptDownload(QWebEngineDownloadRequest* download);
    void addBuiltInCommands();
    void addNotificationCommands();
    void addUpdaterCommands();

    AppContext context_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<LocalSchemeHandler> schemeHandler_;
    Updater* updater_ = nullptr;
    QList<QPointer<ShellWindow>> windows_;  // in order of creation
    bool restartRequested_ = false;
    QHash<QString, CommandHandler> commands_;
};

}  // namespace orvex::shell
