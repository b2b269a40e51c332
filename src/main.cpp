// hbsconfig: the desktop client.
#include "app/application.h"
#include "ui/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "screens/dashboard/menuform.h"

#include <cstdio>
#include <stdexcept>

using namespace hbs::ui;

int main(int argc, char** argv) {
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
