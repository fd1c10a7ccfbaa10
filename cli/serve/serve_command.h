// tessaro serve: the station service.
#pragma once

#include "arguments.h"
#include "library_loader.h"

namespace tessaro::cli {

// Runs until SIGINT or SIGTERM; returns the exit code.
int serveCommand(const Arguments& args, const client::Exports& library);

} // namespace tessaro::cli
