/*
 * Prepares the JavaScript that a page receives at document creation, before its own scripts run.
 * The resource texts are read once and shared by all pages, while the bridge text is copied for
 * each page to carry that page's window label.
 */
#include "page_scripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "api_base.h"
#include "shell_page.h"

namespace orvex::shell {
namespace {

// A resource that cannot be opened ends the program, so callers need no branch for a missing
// script.
QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript documentStartScript(const QString& name, const QString& source, bool subFrames) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(subFrames);
    return script;
}

}  // namespace

void installPageScripts(ShellPage& page) {
    static const QString fetchShim = resourceText(QStringLiteral(":/orvex/fetch_shim.js"));
    static const QString bootstrap = [] {
        QString text = resourceText(QStringLiteral(":/orvex/bridge_bootstrap.js"));
        text.replace(QStringLiteral("/*QWEBCHANNEL_JS*/"),
                     resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
        return text;
    }();
    QString bridge = bootstrap;
    const QString label = QString::fromUtf8(
        QJsonDocument(QJsonArray{page.windowLabel()}).toJson(QJsonDocument::Compact));
    // The label is serialised inside an array so that QJsonDocument does the quoting and escaping;
    // mid() then cuts off the brackets, turning ["main"] into "main". The searched text must match
    // the resource exactly, or nothing is replaced.
    bridge.replace(QStringLiteral("/*ORVEX_WINDOW_LABEL*/ \"\""), label.mid(1, label.size() - 2));

    auto& scripts = page.scripts();
    scripts.insert(documentStartScript(QStringLiteral("orvex-fetch"), fetchShim, true));
    scripts.insert(documentStartScript(QStringLiteral("orvex-bridge"), bridge, true));

    // Development only: ORVEX_API_BASE points the client at another API server.
    static const std::optional<std::string> apiBase =
        apiBaseOverride(qEnvironmentVariable("ORVEX_API_BASE").toStdString());
    // Unlike the two scripts above, this one runs in the main frame only.
    if (apiBase) {
        scripts.insert(documentStartScript(QStringLiteral("orvex-api-base"),
                                           QString::fromStdString(apiBaseScript(*apiBase)), false));
    }
}

}  // namespace orvex::shell
