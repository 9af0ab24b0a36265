/*
 * Answers requests for the local scheme out of the site table. A request for another host, or a
 * path the table cannot answer, fails as not found; otherwise the body and content type go back to
 * the engine.
 */
#include "scheme_handler.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app_config.h"
#include "site_server.h"

Q_LOGGING_CATEGORY(lcSite, "orvex.site", QtWarningMsg)

namespace orvex::shell {

void registerLocalScheme() {
    QWebEngineUrlScheme scheme(QByteArray(kLocalScheme.data(), kLocalScheme.size()));
    // Host syntax means an address carries a host but no port or user part, so scheme and host
    // alone make the origin.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LocalSchemeHandler::LocalSchemeHandler(const SiteTable& site, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), site_(site) {}

void LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kLocalHost.data(), kLocalHost.size())) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    auto answer = serveSitePath<QByteArray>(site_, std::string_view(path.data(), path.size()));
    if (!answer) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (answer->fellBackToRoot) {
        qCDebug(lcSite) << "asset" << url.path() << "not found; serving the root page instead";
    }
    // The engine reads the body after this method has returned, so the buffer belongs to the job
    // and is freed with it.
    auto* body = new QBuffer(job);
    body->setData(std::move(answer->body));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(answer->contentType), body);
}

}  // namespace orvex::shell
