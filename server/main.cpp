// hbserver: serve the protocol, or run an administrative command. The
// composition root: the command table is admin's, with the serve command
// (serve.cpp) that puts conn's listener to work.
#include "admin/commands.h"
#include "serve.h"
#include "store/database.h"

#include <QCoreApplication>

#include <sys/stat.h>

int main(int argc, char** argv) {
    // Whatever it creates (database files with their -wal and -shm, the
    // outbox and its mail, copies) holds password hashes or mail with
    // passwords: owner-only, whatever the umask of the shell that started it.
    ::umask(S_IRWXG | S_IRWXO);
    hbs::server::store::Database::configureProcess();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hbserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HBS_VERSION));
    QVector<hbs::server::admin::Command> commands{hbs::server::serveCommand()};
    commands += hbs::server::admin::commands();
    return hbs::server::admin::runCommandLine(app.arguments(), commands);
}
