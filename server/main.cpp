// hbserver: serve the protocol, or run an administrative command. The
// composition root: the command table is admin's, with the serve command
// (serve.cpp) that puts conn's listener to work.
#include "admin/commands.h"
#include "serve.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hbserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HBS_VERSION));
    QVector<hbs::server::admin::Command> commands{hbs::server::serveCommand()};
    commands += hbs::server::admin::commands();
    return hbs::server::admin::runCommandLine(app.arguments(), commands);
}
