#pragma once
// The one window for errors no screen handles: it shows the error and ends
// the program with exit code 1.
#include "protocol/errors.h"
#include <QString>
#include <QStringList>
#include <exception>

namespace hbs::ui {

// The text of the window: class, message, up to seven trace lines and the
// request to send it to support.
QString fatalErrorText(const QString& className, const QString& message, const QStringList& trace);

// Application-wide handler; installed by the main window at creation. Never
// returns: shows the box, then ends the program with exit code 1.
[[noreturn]] void fatalErrorHandler(const proto::GeneralError& e);
[[noreturn]] void fatalErrorHandler(const std::exception& e);

void installFatalErrorHandler();
void uninstallFatalErrorHandler();
bool fatalErrorHandlerInstalled();

}  // namespace hbs::ui
