/*
 * Gets a password from a file, from the HBS_PASSWORD variable, or from a terminal prompt with echo
 * turned off, and reads single lines of standard input. While the prompt is up, a scoped guard
 * saves the terminal settings in savedTerminal and installs handlers for four signals. Each
 * handler restores those settings before the signal takes its default action. The guard's
 * destructor puts back both the terminal and the earlier handlers. echoOff is the flag shared
 * between the guard and the handler; its sig_atomic_t type lets the handler read it.
 */
#include "password.h"

#include <QFile>
#include <QTextStream>

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace hbs::cli {

namespace {

// The terminal's settings while echo is off, for a signal that ends the
// program at the prompt: the shell gets its echo back.
termios savedTerminal;
volatile std::sig_atomic_t echoOff = 0;

void restoreEchoAndRaise(int sig) {
    // The settings are restored only when echo was actually turned off. The handler then resets
    // the default action and raises the signal again, so the process ends the way that signal
    // normally ends it.
    if (echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Echo off (the line break still shows) for the lifetime of the object.
class EchoOff {
public:
    EchoOff() {
        // When standard input is not a terminal, tcgetattr fails and nothing is changed: no
        // handlers are installed and echoOff stays 0.
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        struct sigaction restore {};
        restore.sa_handler = restoreEchoAndRaise;
        sigemptyset(&restore.sa_mask);
        // The handlers are installed before echo is turned off, so no signal can arrive while echo
        // is off and no handler is ready to restore it.
        for (int i = 0; i < kSignals; ++i) sigaction(kSignal[i], &restore, &previous_[i]);
        // TCSAFLUSH discards any input typed before the prompt appears, so it cannot become part
        // of the password.
        echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoOff = 0;
        for (int i = 0; i < kSignals; ++i) sigaction(kSignal[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kSignals = 4;
    static constexpr int kSignal[kSignals] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[kSignals] {};
};

QString prompted(const QString& prompt, QTextStream& err) {
    const EchoOff quiet;
    err << prompt << Qt::flush;
    return readStdinLine();
}

}  // namespace

QString readStdinLine() {
    QByteArray line;
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(STDIN_FILENO, &c, 1)) == 1 && c != '\n') line.append(c);
    if (n != 1 && line.isEmpty()) return QString();
    // A Windows-style "\r\n" ending loses its carriage return as well.
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

Password readPassword(const QString& file, bool newAccount, QTextStream& err) {
    Password p;
    const QString never = QStringLiteral("hbsctl does not send an empty password.");
    if (!file.isNull()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            p.refusal = QStringLiteral("Cannot read the password file %1: %2").arg(file, f.errorString());
            return p;
        }
        // Only the first line of the file is used, and readLine keeps its '\n', which is chopped
        // off next.
        QByteArray line = f.readLine();
        if (line.endsWith('\n')) line.chop(1);
        if (line.endsWith('\r')) line.chop(1);
        // A password from a file or from the environment is never asked for a second time, so
        // again is simply a copy of it.
        p.password = p.again = QString::fromUtf8(line);
        if (p.password.isEmpty())
            p.refusal = QStringLiteral("The first line of the password file %1 is empty; %2").arg(file, never);
        return p;
    }
    p.password = p.again = qEnvironmentVariable("HBS_PASSWORD");
    if (!p.password.isEmpty()) return p;
    if (!isatty(STDIN_FILENO)) {
        // Without a terminal there is nothing to prompt on. The refusal message tells an empty
        // HBS_PASSWORD apart from an unset one.
        p.refusal = (qEnvironmentVariableIsSet("HBS_PASSWORD") ? QStringLiteral("HBS_PASSWORD is empty; ")
                                                                 : QStringLiteral("No password: "))
                    + QStringLiteral("set HBS_PASSWORD, give --password-file FILE, or run hbsctl on a terminal to "
                                     "type it. ") + never;
        return p;
    }
    p.password = prompted(newAccount ? QStringLiteral("Password of the new account: ") : QStringLiteral("Password: "),
                          err);
    if (p.password.isEmpty()) {
        p.refusal = QStringLiteral("No password typed; ") + never;
        return p;
    }
    // The two typed passwords are returned as they are; nothing here compares them.
    p.again = newAccount ? prompted(QStringLiteral("The password again: "), err) : p.password;
    return p;
}

}  // namespace hbs::cli
