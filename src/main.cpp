// hbsconfig: the desktop client.
#include "app/application.h"
#include "ui/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "screens/dashboard/menuform.h"

#include <QCommandLineParser>

#include <cstdio>
#include <stdexcept>

using namespace hbs::proto;
using namespace hbs::client;

namespace {
// --help and --version print and end the program; every other argument keeps
// its meaning (the first one is the server's port, the rest are Qt's own).
bool handledInformationOption(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("hbsconfig"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HBS_VERSION));
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);  // -stylesheet is not -s -t ... -h
    parser.setApplicationDescription(QStringLiteral(
        "The desktop client of the call-blocking service: sign in to the server, see the\n"
        "recent calls, change device settings and private rules, browse the call history.\n\n"
        "The server's host name is typed on the sign-in screen; the last one used is\n"
        "remembered. Settings live in ~/.local/share/hbsconfig/hbsconfig.cfg.\n"
        "Qt's own options (-platform, -style, ...) are accepted after the port."));
    parser.addPositionalArgument(QStringLiteral("port"),
                                 QStringLiteral("The server's TCP port (%1 when absent or 0).").arg(DefaultPort),
                                 QStringLiteral("[port]"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
    parser.addOptions({help, version});
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    parser.parse(args);  // Qt's options are unknown here and not an error
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        const QString text = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("hbsconfig"));
        std::fputs(qPrintable(text), stdout);
        return true;
    }
    if (parser.isSet(version)) {
        std::printf("hbsconfig %s\n", HBS_VERSION);
        return true;
    }
    return false;
}
}  // namespace

using namespace hbs::ui;

int main(int argc, char** argv) {
    if (handledInformationOption(argc, argv)) return 0;
    int32_t port = 0;
    if (argc > 1) {
        try {
            port = parsePortArgument(QString::fromLocal8Bit(argv[1]));
        } catch (const std::range_error& e) {
            std::fprintf(stderr, "hbsconfig: %s\n", e.what());
            return 1;
        }
    }
    HbApplication app(argc, argv);
    session().serverPort = port;
    createScreens();
    loadSettings();
    screens().menuForm->show();
    const int rc = app.exec();
    destroyScreens();
    return rc;
}
