/*
 * Sets the session's port before any screen exists, and destroys the screens only after the event
 * loop returns its code, which is passed back unchanged.
 */
#include "ui/runclient.h"

#include "app/application.h"
#include "app/linktrust.h"
#include "app/session.h"
#include "app/settings.h"
#include "screens/dashboard/menuform.h"
#include "ui/screens.h"

namespace hbs::ui {

int runClient(HbApplication& app, int32_t port) {
    session().serverPort = port;
    createScreens();
    loadSettings();
    installLinkTrust();
    screens().menuForm()->show();
    const int rc = app.exec();
    destroyScreens();
    return rc;
}

}  // namespace hbs::ui
