#pragma once
// The object that pages of the local origin reach as window.orvexShell (through Qt WebChannel).
// Every call carries an id; the answer comes back through settled(), events through emitted().

#include <QJsonValue>
#include <QObject>

namespace orvex::shell {

class Shell;
class ShellPage;

class ShellBridge : public QObject {
    Q_OBJECT
public:
    ShellBridge(Shell& shell, ShellPage& page, QObject* parent);

    Q_INVOKABLE void invoke(int callId, const QString& command, const QJsonValue& args);

    // Sends an event to this page's listeners of `name`.
    void emitEvent(const QString& name, const QJsonValue& payload) {
        emit emitted(name, payload.toVariant());
    }

signals:
    // QVariant rather than QJsonValue: the channel only serialises the former faithfully.
    void settled(int callId, bool ok, const QVariant& value);
    void emitted(const QString& name, const QVariant& payload);

private:
    Shell& shell_;
    ShellPage& page_;
};

}  // namespace orvex::shell
