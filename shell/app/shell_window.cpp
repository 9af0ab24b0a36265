/*
 * Wraps a web view as the central widget of a top-level window that deletes itself, and the view,
 * on close.
 */
#include "shell_window.h"

#include <QWebEngineView>

#include "shell_page.h"

namespace orvex::shell {

ShellWindow::ShellWindow(const QString& label, QWebEngineView* view) : label_(label), view_(view) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(label);
    setCentralWidget(view_);
}

ShellPage* ShellWindow::page() const { return qobject_cast<ShellPage*>(view_->page()); }

}  // namespace orvex::shell
