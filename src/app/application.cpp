/*
 * Sets up the application object, passes exceptions that escape event handlers to the fatal error
 * handler, parses the port argument, and lets tests replace how the program ends.
 */
#include "app/application.h"

#include "app/fatalerror.h"
#include "protocol/errors.h"

#include <QRegularExpression>
#include <stdexcept>

namespace hbs::ui {
using namespace hbs::proto;

namespace {
// A function-local static, made on first use, holds the replacement for endProgram; an empty
// function means the default.
std::function<void(int)>& endHook() {
    static std::function<void(int)> f;
    return f;
}
}  // namespace

HbApplication::HbApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("hbsconfig"));
    setDesktopFileName(QStringLiteral("org.example.hbsconfig"));  // the desktop entry: menu name and icon
    setAttribute(Qt::AA_DontUseNativeDialogs);
}

bool HbApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const GeneralError& e) {
        if (!fatalErrorHandlerInstalled()) throw;
        fatalErrorHandler(e);
    } catch (const std::exception& e) {
        if (!fatalErrorHandlerInstalled()) throw;
        fatalErrorHandler(e);
    }
}

int32_t parsePortArgument(const QString& arg) {
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    // The pattern allows an optional sign and surrounding spaces: " +80 " gives 80 and "8x" gives
    // 0. Digits beyond 64 bits fail toLongLong and throw, like any value outside 32 bits.
    if (!integer.match(arg).hasMatch()) return 0;
    bool ok = false;
    const qlonglong v = arg.trimmed().toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        throw std::range_error("Range check error: port argument \"" + arg.toStdString() +
                               "\" is outside the 32-bit integer range");
    return int32_t(v);
}

void endProgram(int code) {
    if (endHook())
        endHook()(code);
    else
        QCoreApplication::exit(code);
}

void setEndProgram(std::function<void(int)> f) { endHook() = std::move(f); }

}  // namespace hbs::ui
