#pragma once
// A top-level window of the shell: "main", or a "document-N" window that a page opened.

#include <QMainWindow>

class QWebEngineView;

namespace orvex::shell {

class ShellPage;

class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes `view` (whose page is already set) as its content.
    ShellWindow(const QString& label, QWebEngineView* view);

    const QString& label() const { return label_; }
    QWebEngineView* view() const { return view_; }
    ShellPage* page() const;

private:
    QString label_;
    QWebEngineView* view_;
};

}  // namespace orvex::shell
