#pragma once
// `hbserver serve`: the row of the command table that joins the rooms
// together (the commands of admin/, the connections of conn/).
#include "admin/commandline.h"

namespace hbs::server {

admin::Command serveCommand();

}  // namespace hbs::server
