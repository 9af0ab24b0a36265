// The Orvex desktop shell: one main window on the embedded cabinet, "document-" windows for
// printable documents, and shell services for pages through window.orvexShell.

#include <spawn.h>
#include <unistd.h>

extern char** environ;

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app_config.h"
#include "scheme_handler.h"
#include "shell.h"
#include "startup.h"

const orvex::shell::SiteTableData& orvexEmbeddedSite();

namespace {

using namespace orvex::shell;

std::optional<std::filesystem::path> executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

// SIGTERM and SIGINT close the windows like the user would, so storage is written out.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The context (configuration, permission set, embedded site table) is built on a thread of
    // its own with a large stack.
    std::optional<AppContext> context;
    if (const auto failure = runOnContextThread([&] {
            context.emplace(
                buildAppContext(shippedConfig(ORVEX_PUBLIC_SITE_HOST), orvexEmbeddedSite()));
        })) {
        std::cerr << failure->message << std::endl;
        return failure->exitCode;
    }
    if (const auto folder =
            privateRuntimeFolderValue(context->config.privateRuntimeFolder, executablePath())) {
        ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder->c_str(), 1);
    }
    // The engine's sandbox cannot start as root; everyone else keeps it.
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }

    registerLocalScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int code = 0;
    bool restart = false;
    std::string program;
    {
        QApplication app(argc, argv);
        // The profile's default place follows the identifier, as the product's data folder does.
        QCoreApplication::setApplicationName(QString::fromStdString(context->config.identifier));
        QCoreApplication::setApplicationVersion(QString::fromStdString(context->config.version));
        // Taken now: once an update has replaced the file, the running image has no path.
        program = QCoreApplication::applicationFilePath().toStdString();

        if (::pipe(signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
                char c;
                [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
                for (QWidget* w : QApplication::topLevelWidgets()) w->close();
                QCoreApplication::quit();
            });
            std::signal(SIGTERM, onSignal);
            std::signal(SIGINT, onSignal);
        }

        Shell shell(std::move(*context), qEnvironmentVariable("ORVEX_SHELL_PROFILE_DIR"));
        QString error;
        if (!shell.createMainWindow(&error)) {
            std::cerr << "orvex: " << error.toStdString() << std::endl;
            return 1;
        }
        code = app.exec();
        restart = shell.restartRequested();
    }
    if (code != 0) std::cerr << "orvex: the event loop failed (" << code << ")" << std::endl;
    // The new run starts only once this one has let go of its profile and its engine.
    if (restart) {
        char* args[] = {program.data(), nullptr};
        pid_t child = 0;
        if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, args, environ) != 0) {
            std::cerr << "orvex: could not start the program again" << std::endl;
            return 1;
        }
    }
    return code;
}
