/*
 * Passes a page's call to the shell and signals the answer under the same call id; an answer that
 * arrives after the bridge is destroyed is dropped.
 */
#include "bridge.h"

#include <QPointer>

#include "shell.h"
#include "shell_page.h"

namespace orvex::shell {

ShellBridge::ShellBridge(Shell& shell, ShellPage& page, QObject* parent)
    : QObject(parent), shell_(shell), page_(page) {}

void ShellBridge::invoke(int callId, const QString& command, const QJsonValue& args) {
    QPointer<ShellBridge> self(this);
    shell_.runCommand(page_, command, args, [self, callId](bool ok, const QJsonValue& value) {
        if (self) emit self->settled(callId, ok, value.toVariant());
    });
}

}  // namespace orvex::shell
