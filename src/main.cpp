// hbsconfig: the desktop client.
#include "app/application.h"
#include "protocol/records.h"
#include "ui/runclient.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>
#include <stdexcept>

using namespace hbs::proto;

namespace {
// --help and --version print and end the program; otherwise the arguments are
// the server's port and Qt's own options, which the application object takes.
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
        "Qt's own options (-platform, -style, ...) are accepted beside the port; anything else\n"
        "is refused (exit 2)."));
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
    HbApplication app(argc, argv);  // takes Qt's options (-style, -platform ...) out of argv
    // What is left is the port: one argument, an option only if it is a negative number.
    static const QRegularExpression negativeNumber(QStringLiteral("^\\s*-[0-9]+\\s*$"));
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (i > 1 || (arg.startsWith(QLatin1Char('-')) && !negativeNumber.match(arg).hasMatch())) {
            std::fprintf(stderr, "hbsconfig: unknown argument \"%s\" (hbsconfig --help lists the arguments)\n",
                         argv[i]);
            return 2;
        }
    }
    int32_t port = 0;
    if (argc > 1) {
        try {
            port = parsePortArgument(QString::fromLocal8Bit(argv[1]));
        } catch (const std::range_error& e) {
            std::fprintf(stderr, "hbsconfig: %s\n", e.what());
            return 1;
        }
    }
    return runClient(app, port);
}
