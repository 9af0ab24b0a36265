// The baseline of the shell's cold start: the least a Qt WebEngine program does to show the same
// page from the same packed site table. One window, one persistent profile, the local scheme
// served by the shell's own handler, nothing else (no bridge, no page scripts, no updater, no
// notifications). The profile folder is BARE_PROFILE_DIR, as the shell's is
// ORVEX_SHELL_PROFILE_DIR.
#include <unistd.h>

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>

#include "scheme_handler.h"
#include "site_table.h"

const orvex::shell::SiteTableData& orvexEmbeddedSite();

int main(int argc, char** argv) {
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    orvex::shell::registerLocalScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    orvex::shell::SiteTable site(orvexEmbeddedSite());
    QWebEngineProfile profile(QStringLiteral("bare"));
    const QString dir = qEnvironmentVariable("BARE_PROFILE_DIR");
    if (!dir.isEmpty()) {
        profile.setPersistentStoragePath(dir + QStringLiteral("/storage"));
        profile.setCachePath(dir + QStringLiteral("/cache"));
    }
    orvex::shell::LocalSchemeHandler handler(site);
    profile.installUrlSchemeHandler("orvex", &handler);
    QWebEngineView view;
    view.setPage(new QWebEnginePage(&profile, &view));
    view.resize(1280, 800);
    view.show();
    view.load(QUrl(QStringLiteral("orvex://app/cabinet/")));
    return app.exec();
}
