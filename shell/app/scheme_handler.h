#pragma once
// Serves the local origin (orvex://app) from the embedded site table.

#include <QWebEngineUrlSchemeHandler>

#include "site_table.h"

namespace orvex::shell {

// Registers the local scheme with the engine; must run before the application object exists.
void registerLocalScheme();

class LocalSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit LocalSchemeHandler(const SiteTable& site, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    SiteTable site_;
};

}  // namespace orvex::shell
