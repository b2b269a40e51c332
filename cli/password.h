#pragma once
// Where hbsctl takes a password from, and reading lines from standard input.
#include <QString>
#include <QTextStream>

namespace hbs::cli {

struct Password {
    QString password;
    QString again;  // typed a second time (a new account at the prompt); else the same
    QString refusal;  // why there is none; empty when there is one
    bool ok() const { return refusal.isEmpty(); }
};

// The password of the account a command signs in to, or of the account
// sign-up creates: the first line of `file` when one is given, else the
// environment variable HBS_PASSWORD, else typed at a prompt on standard error
// without echo when standard input is a terminal (twice for a new account).
// Never an empty password: when no source gives one, `refusal` says why.
Password readPassword(const QString& file, bool newAccount, QTextStream& err);

// The next line of standard input without its line ending, read byte by byte
// so that nothing beyond it is taken; null at the end of the input.
QString readStdinLine();

}  // namespace hbs::cli
