#pragma once
// The administrative commands of hbserver, as rows of the command table.
#include "admin/commandline.h"

namespace hbs::server::admin {

// reports, add-owner, demo, call, seed-log, backup, copy and the support
// commands on the shared data.
QVector<Command> commands();

}  // namespace hbs::server::admin
