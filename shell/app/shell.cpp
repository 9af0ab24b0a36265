/*
 * Owns the desktop shell's windows and answers the commands that pages send. The constructor sets
 * up one browser profile and a table of named commands; after that createMainWindow opens the
 * configured window and openDocumentWindow adds those that pages ask for. Every window is entered
 * in windows_, whose entries can become null once a window is gone, so lookups skip them.
 * runCommand checks a caller before its handler runs, and answers travel through a reply callback
 * that may be called long after the handler has returned.
 */
#include "shell.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>

#include "app_config.h"
#include "bridge.h"
#include "notifications.h"
#include "scheme_handler.h"
#include "shell_page.h"
#include "shell_window.h"
#include "updater.h"
#include "window_labels.h"
#include "window_size.h"

namespace orvex::shell {
namespace {

const char kNoWindowError[] = "current webview is not a WebviewWindow";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Extra windows that ask for no size open at this inner size.
constexpr QSize kDocumentDefaultSize(900, 700);

}  // namespace

Shell::Shell(AppContext context, const QString& profileDir) : context_(std::move(context)) {
    // A profile made without a storage name is off the record and would lose every saved
    // session; this one is kept on disk.
    profile_ = new QWebEngineProfile(QStringLiteral("orvex"));
    // Storage and cache move together under the given folder; with no folder, the engine's default
    // places apply.
    if (!profileDir.isEmpty()) {
        profile_->setPersistentStoragePath(profileDir + QStringLiteral("/storage"));
        profile_->setCachePath(profileDir + QStringLiteral("/cache"));
    }
    // The profile gets a plain pointer while the unique_ptr keeps ownership, so the handler has to
    // outlive the profile.
    schemeHandler_ = std::make_unique<LocalSchemeHandler>(context_.site);
    profile_->installUrlSchemeHandler(QByteArray(kLocalScheme.data(), kLocalScheme.size()),
                                      schemeHandler_.get());
    // The engine cancels any download that no handler accepts, and the web client starts its
    // exports from the main window too, so every window's downloads are accepted here.
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &Shell::acceptDownload);
    installNotificationPresenter(profile_, qs(context_.config.productName));
    updater_ = new Updater(configuredUpdaterSettings(), qs(context_.config.version),
                           QCoreApplication::applicationFilePath(), this);
    // Services in start-up order: notifications, the updater, the process; then the page command.
    addNotificationCommands();
    addUpdaterCommands();
    addBuiltInCommands();
}

// The order matters: the engine needs a profile to outlive its pages, so the windows, with their
// views and pages, go first. The scheme handler is a member and is destroyed after this body, when
// the profile no longer uses it. Entries that are already null are harmless to delete.
Shell::~Shell() {
    for (const auto& window : windows_) delete window.data();
    windows_.clear();
    delete profile_;
}

// Only the first window entry of the configuration is used. `error` must point to a string, as it
// is written without a check when there is no entry.
bool Shell::createMainWindow(QString* error) {
    if (context_.config.windows.empty()) {
        *error = QStringLiteral("the configuration has no window entry");
        return false;
    }
    const WindowEntry& entry = context_.config.windows.front();
    auto* view = new QWebEngineView;
    auto* page = new ShellPage(*this, ShellPage::Role::Main, qs(entry.label), false, view);
    view->setPage(page);
    auto* window = new ShellWindow(qs(entry.label), view);
    window->setWindowTitle(qs(entry.title));
    // The first window fits the screen's available area; the frame is known once it is shown.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The entry and the area are captured by value because the timer below calls this again after
    // the function has returned.
    const auto fit = [entry, area](QSize frame) {
        return fitFirstWindow({entry.width, entry.height}, {entry.minWidth, entry.minHeight},
                              {area.width(), area.height()}, {frame.width(), frame.height()});
    };
    // A default QSize has a width and height of -1, which here stands for a frame that is not
    // known yet.
    const FittedWindow first = fit(QSize());
    window->resize(first.size.width, first.size.height);
    window->setMinimumSize(first.minimum.width, first.minimum.height);
    Qt::WindowFlags flags = window->windowFlags();
    if (!entry.decorations) flags |= Qt::FramelessWindowHint;
    if (entry.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    // Set before the window is shown, because changing the flags of a visible window hides it.
    window->setWindowFlags(flags);
    if (!entry.resizable) window->setFixedSize(entry.width, entry.height);
    registerWindow(window);
    page->load(QUrl(qs(std::string(kLocalOrigin) + entry.startPath)));
    if (entry.visible) {
        if (entry.fullscreen)
            window->showFullScreen();
        else if (entry.maximized)
            window->showMaximized();
        else
            window->show();
        // Runs once control is back in the event loop, when the window may have its frame. With
        // the window as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [window, fit, area] {
            // The outer size minus the inner size is what the frame adds: 1202x830 around 1200x800
            // gives 2x30. When it adds nothing, the first fit stands.
            const QSize frame = window->frameGeometry().size() - window->geometry().size();
            if (frame.width() <= 0 && frame.height() <= 0) return;
            const FittedWindow framed = fit(frame);
            window->setMinimumSize(framed.minimum.width, framed.minimum.height);
            window->resize(framed.size.width, framed.size.height);
            // Keep the whole frame inside the area.
            QRect placed = window->frameGeometry();
            // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a
            // window 1200 wide may start at 720 at most. For a window wider than the area that
            // limit would fall below the left edge, and std::clamp needs its bounds in order, so
            // std::max raises it to the edge.
            placed.moveLeft(std::clamp(placed.left(), area.left(),
                                       std::max(area.left(), area.right() - placed.width() + 1)));
            placed.moveTop(std::clamp(placed.top(), area.top(),
                                      std::max(area.top(), area.bottom() - placed.height() + 1)));
            // Without a screen the area is empty and there is nothing to place the window in.
            if (!area.isEmpty()) window->move(placed.topLeft());
        });
    }
    return true;
}

void Shell::registerWindow(ShellWindow* window) { windows_.append(window); }

ShellWindow* Shell::findWindow(const QString& label) const {
    for (const auto& window : windows_) {
        if (window && window->label() == label) return window;
    }
    return nullptr;
}

QList<ShellWindow*> Shell::windows() const {
    QList<ShellWindow*> alive;
    for (const auto& window : windows_) {
        if (window) alive.append(window);
    }
    return alive;
}

// The address loads only into the window labelled "main". If that window is gone, or strict
// parsing rejects the address, the call does nothing.
void Shell::forwardSignIn(const QString& target) {
    ShellWindow* main = findWindow(QStringLiteral("main"));
    const QUrl url(target, QUrl::StrictMode);
    if (!main || !url.isValid()) return;
    main->view()->page()->load(url);
}

// Opens a window for a page's window.open(). An address is loaded straight into the window's page;
// an empty document goes through a second page without a view, whose finished HTML is copied into
// the visible one.
void Shell::openDocumentWindow(ShellPage& opener, QWebEngineNewWindowRequest& request) {
    const QString label = qs(nextDocumentWindowLabel());
    const bool openerLocal = opener.onLocalOrigin();
    auto* view = new QWebEngineView;
    auto* page = new ShellPage(*this, ShellPage::Role::Document, label, openerLocal, view);
    view->setPage(page);
    auto* window = new ShellWindow(label, view);
    page->setHostWindow(window);
    window->setWindowTitle(QStringLiteral("Orvex"));
    const QRect features = request.requestedGeometry();
    // Both dimensions must be given: a request with a width of 600 and no height still opens at
    // 900x700.
    window->resize(features.width() > 0 && features.height() > 0 ? features.size()
                                                                 : kDocumentDefaultSize);
    // A position of 0,0 counts as none asked for, and placement is left to the desktop.
    if (features.x() != 0 || features.y() != 0) window->move(features.topLeft());

    // window.open("") arrives as about:blank (or "about:blank#blocked").
    const QUrl requested = request.requestedUrl();
    if (!requested.isEmpty() && requested.scheme() != QLatin1String("about")) {
        // The engine delivers the opened address into the window's page, keeping the opener.
        request.openIn(page);
    } else {
        // An empty window that the opener writes its document into. Qt 6.4 crashes as soon as a
        // view paints such an adopted about:blank page once its content changes, so the page the
        // opener writes into stays without a view (it keeps the opener relation and its window
        // object), and each document it finishes is shown in the window's own page.
        auto* written = new ShellPage(*this, ShellPage::Role::Written, label, openerLocal, page);
        written->setHostWindow(window);
        // Relative links and images in the copied HTML resolve against the opener's address,
        // because the written page itself is only about:blank.
        const QUrl base = opener.url();
        QPointer<ShellPage> shown(page);
        // Connected before openIn() so that no finished load is missed. Each later load replaces
        // the shown document again. toHtml() answers later, when the window may already be closed,
        // so the shown page is held by a guarded pointer.
        connect(written, &QWebEnginePage::loadFinished, window, [written, shown, base](bool) {
            written->toHtml([shown, base](const QString& html) {
                if (shown) shown->setHtml(html, base);
            });
        });
        // The document's own print call runs in the shown page; one dialog is enough.
        written->setPrintRequestsIgnored(true);
        request.openIn(written);
    }
    registerWindow(window);
    window->show();
}

void Shell::acceptDownload(QWebEngineDownloadRequest* download) { download->accept(); }

// Adding a name a second time replaces its handler.
void Shell::addCommand(const QString& name, CommandHandler handler) {
    commands_.insert(name, std::move(handler));
}

// The checks run in a fixed order: the page's origin, the permission of its window label, then
// whether the command exists. A name that is neither permitted nor registered is therefore
// answered as not allowed, and "unknown command" is seen only for permitted names. Each refusal
// calls reply once and stops.
void Shell::runCommand(ShellPage& caller, const QString& command, const QJsonValue& args,
                       const CommandReply& reply) {
    if (!caller.onLocalOrigin()) {
        reply(false, QStringLiteral("shell services are only for pages of the local origin"));
        return;
    }
    // The string views passed to allows() point into these two byte arrays, so they are kept in
    // named variables for the length of the call.
    const QByteArray label = caller.windowLabel().toUtf8();
    const QByteArray name = command.toUtf8();
    if (!context_.config.permissions.allows(std::string_view(label.data(), label.size()),
                                            std::string_view(name.data(), name.size()))) {
        reply(false,
              QStringLiteral("%1 not allowed on window \"%2\"").arg(command, caller.windowLabel()));
        return;
    }
    const auto handler = commands_.constFind(command);
    if (handler == commands_.constEnd()) {
        reply(false, QStringLiteral("unknown command %1").arg(command));
        return;
    }
    (*handler)(caller, args, reply);
}

// The handlers for name, version and identifier hold their own copies of the values, made when
// they are registered.
void Shell::addBuiltInCommands() {
    const AppConfig& config = context_.config;
    addCommand(QStringLiteral("app:name"),
               [name = qs(config.productName)](auto&, auto&, auto& reply) { reply(true, name); });
    addCommand(QStringLiteral("app:version"),
               [v = qs(config.version)](auto&, auto&, auto& reply) { reply(true, v); });
    addCommand(QStringLiteral("app:identifier"),
               [id = qs(config.identifier)](auto&, auto&, auto& reply) { reply(true, id); });
    addCommand(QStringLiteral("window:title"), [](ShellPage& caller, auto&, auto& reply) {
        if (ShellWindow* window = caller.hostWindow())
            reply(true, window->windowTitle());
        else
            reply(false, QString::fromLatin1(kNoWindowError));
    });
    addCommand(QStringLiteral("window:list"), [this](auto&, auto&, auto& reply) {
        QJsonArray list;
        for (ShellWindow* window : windows()) {
            list.append(QJsonObject{{QStringLiteral("label"), window->label()},
                                    {QStringLiteral("title"), window->windowTitle()},
                                    {QStringLiteral("visible"), window->isVisible()}});
        }
        reply(true, list);
    });
    // The answer goes first and the restart is queued, so the windows are not closed while the
    // calling page's command is still being handled.
    addCommand(QStringLiteral("process:restart"), [this](auto&, auto&, auto& reply) {
        reply(true, QJsonValue());
        QMetaObject::invokeMethod(this, &Shell::restart, Qt::QueuedConnection);
    });
    addCommand(QStringLiteral("print_current"), [this](ShellPage& caller, auto&, auto& reply) {
        printWindow(caller.hostWindow(), reply);
    });
}

void Shell::addNotificationCommands() {
    // Pages of the local origin are granted notifications (see ShellPage's permission answer).
    addCommand(QStringLiteral("notification:is_permission_granted"),
               [](auto&, auto&, auto& reply) { reply(true, true); });
    addCommand(QStringLiteral("notification:request_permission"),
               [](auto&, auto&, auto& reply) { reply(true, QStringLiteral("granted")); });
    addCommand(
        QStringLiteral("notification:notify"),
        [name = qs(context_.config.productName)](auto&, const QJsonValue& args, auto& reply) {
            const QJsonObject o = args.toObject();
            // A title or body missing from the arguments reads as an empty string, and the
            // notification is still attempted.
            if (showDesktopNotification(name, o.value("title").toString(),
                                        o.value("body").toString())) {
                reply(true, QJsonValue());
            } else {
                reply(false, QStringLiteral("the desktop has no notification service"));
            }
        });
}

void Shell::addUpdaterCommands() {
    addCommand(QStringLiteral("updater:check"), [this](auto&, auto&, const CommandReply& reply) {
        // There are three outcomes: an error text fails the command, an empty offer succeeds with
        // null, and any other offer is passed on as it is. The reply is copied into the callback
        // because the check may finish after this handler has returned.
        updater_->check([reply](const QJsonObject& offer, const QString& error) {
            if (!error.isEmpty())
                reply(false, error);
            else
                reply(true, offer.isEmpty() ? QJsonValue() : QJsonValue(offer));
        });
    });
    addCommand(QStringLiteral("updater:download_and_install"),
               [this](ShellPage& caller, const QJsonValue& args, const CommandReply& reply) {
                   // A missing or non-numeric rid becomes -1 and is left for the updater to deal
                   // with.
                   const int rid = args.toObject().value("rid").toInt(-1);
                   // The page may close while the download runs. Its progress events are then
                   // dropped, but the download is not stopped from here.
                   QPointer<ShellBridge> bridge(caller.bridge());
                   updater_->downloadAndInstall(
                       rid,
                       [bridge, rid](const QJsonObject& event) {
                           QJsonObject payload = event;
                           // The rid is added to each event so that the page can tell which offer
                           // it belongs to.
                           payload.insert("rid", rid);
                           if (bridge) bridge->emitEvent(QStringLiteral("updater:event"), payload);
                       },
                       [reply](const QString& error) {
                           if (error.isEmpty())
                               reply(true, QJsonValue());
                           else
                               reply(false, error);
                       });
               });
    // Dropping an offer frees what the shell holds for it.
    addCommand(QStringLiteral("resources:close"),
               [this](auto&, const QJsonValue& args, auto& reply) {
                   // Closing is answered as a success whatever the rid was, so a page may close
                   // the same offer twice.
                   updater_->release(args.toObject().value("rid").toInt(-1));
                   reply(true, QJsonValue());
               });
}

// Printing takes two asynchronous steps, the dialog and then the print run, and reply is called at
// the end of whichever comes last. The function itself returns as soon as the dialog is open.
void Shell::printWindow(ShellWindow* window, const CommandReply& reply) {
    if (!window) {
        reply(false, QString::fromLatin1(kNoWindowError));
        return;
    }
    // The mark is a dynamic property of the window; one that was never set reads as false. Each
    // way out of the callbacks below clears it, or the window could not print again.
    if (window->property("orvexPrinting").toBool()) {
        reply(false, QStringLiteral("the window is already printing"));
        return;
    }
    window->setProperty("orvexPrinting", true);
    // Shared ownership keeps the printer alive until printFinished, since the dialog and
    // view->print() hold only a plain pointer to it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer.get(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWebEngineView> view = window->view();
    QPointer<ShellWindow> target(window);
    connect(dialog, &QDialog::finished, window, [printer, view, target, reply](int result) {
        // A view that has gone in the meantime is treated like a cancelled dialog and also answers
        // with success.
        if (result != QDialog::Accepted || !view) {
            if (target) target->setProperty("orvexPrinting", false);
            reply(true, QJsonValue());  // the user closed the dialog: nothing to report
            return;
        }
        // The connection serves a single print run. If it stayed, the next run of this view would
        // call this finished command's reply once more.
        QObject::connect(
            view, &QWebEngineView::printFinished, view,
            [printer, target, reply](bool ok) {
                if (target) target->setProperty("orvexPrinting", false);
                if (ok)
                    reply(true, QJsonValue());
                else
                    reply(false, QStringLiteral("printing failed"));
            },
            Qt::SingleShotConnection);
        view->print(printer.get());
    });
    dialog->open();
}

// Only sets the flag and closes the windows. The program itself is started again by main(), which
// reads the flag after the event loop has ended.
void Shell::restart() {
    restartRequested_ = true;
    closeAllWindows();
}

void Shell::closeAllWindows() {
    // windows() returns a separate list, so closing a window cannot disturb the loop.
    for (ShellWindow* window : windows()) window->close();
}

}  // namespace orvex::shell
