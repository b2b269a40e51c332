#pragma once
// The application object and start-up helpers.
#include <QApplication>
#include <cstdint>
#include <functional>

namespace hbs::ui {

// Routes every error that escapes an event handler to fatalErrorHandler
// (once it is installed).
class HbApplication : public QApplication {
public:
    HbApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The port argument: decimal integer; text that is not an integer gives 0;
// an integer outside the signed 32-bit range throws std::range_error.
int32_t parsePortArgument(const QString& arg);

// Ends the program with the exit code (the sign-in Cancel path and the exit
// from the main window). Tests replace it; an empty function restores the
// default, which leaves the event loop with the code.
void endProgram(int code);
void setEndProgram(std::function<void(int)> f);

}  // namespace hbs::ui
