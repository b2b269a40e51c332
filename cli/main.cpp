// hbsctl: a command-line client of the call-blocking server, for scripting,
// support and bulk work. Its commands are in commandtable.cpp.
#include "commandline.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hbsctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HBS_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return hbs::cli::runCommandLine(QCoreApplication::arguments(), out, err);
}
