#pragma once
// The desktop client's run once its arguments are read: shared by hbsconfig's
// main and the start-up benchmark, so both time the same sequence.
#include <cstdint>

namespace hbs::ui {

class HbApplication;

// Makes the screens, reads the settings file, installs the link policy,
// shows the main window (whose first activation opens the sign-in screen),
// runs the event loop and destroys the screens. `port` is the server's port
// (0: the default). Returns the event loop's exit code.
int runClient(HbApplication& app, int32_t port);

}  // namespace hbs::ui
