/*
 * Turns an uncaught exception into the final error box and ends the process with exit code 1.
 * HbApplication::notify calls fatalErrorHandler only while the flag set by
 * installFatalErrorHandler is on.
 */
#include "app/fatalerror.h"

#include "app/dialogs.h"
#include "protocol/errors.h"

#include <QApplication>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace hbs::ui {
using namespace hbs::proto;

namespace {
bool installed = false;

QString typeName(const std::exception& e) {
    int status = 0;
    // Demangles the dynamic type name; when that fails, the mangled name is shown instead.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return out;
}

[[noreturn]] void showAndEnd(const QString& text) {
    uninstallFatalErrorHandler();  // an error raised from here on is not routed back
    // Undoes one level of override cursor, such as a BusyCursor's, so the box is not shown under
    // the busy pointer.
    QApplication::restoreOverrideCursor();
    dialogs().fatal(QStringLiteral("Error"), text);
    // _Exit ends the process at once, running no destructors or atexit handlers after the box
    // closes.
    std::_Exit(1);
}
}  // namespace

QString fatalErrorText(const QString& className, const QString& message, const QStringList& trace) {
    const QString crlf = QStringLiteral("\r\n");
    QString t = QStringLiteral("Unrecoverable Error Detected! ") + crlf + QStringLiteral("Class: ") +
                className + QStringLiteral(" ") + crlf + QStringLiteral("Exception: ") + message +
                QStringLiteral(" ") + crlf + crlf;
    // At most seven trace lines are shown, each ending in a space and CRLF.
    for (int i = 0; i < trace.size() && i < 7; ++i) t += trace.at(i) + QStringLiteral(" ") + crlf;
    t += crlf + QStringLiteral("You may use control+C to copy this text to clipboard. Please ") + crlf +
         QStringLiteral("copy and email this window to support so the error can be corrected.");
    return t;
}

void fatalErrorHandler(const GeneralError& e) {
    showAndEnd(fatalErrorText(QString::fromLatin1(e.className()), e.message(), e.traceLines()));
}

void fatalErrorHandler(const std::exception& e) {
    showAndEnd(fatalErrorText(typeName(e), QString::fromLocal8Bit(e.what()), {}));
}

void installFatalErrorHandler() { installed = true; }
void uninstallFatalErrorHandler() { installed = false; }
bool fatalErrorHandlerInstalled() { return installed; }

}  // namespace hbs::ui
