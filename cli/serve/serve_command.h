// tessaro serve: the station service.
#pragma once

#include "arguments.h"
#include "data_output.h"
#include "library_loader.h"

namespace tessaro::cli {

// Runs until SIGINT or SIGTERM; returns the exit code. Its one line of data is the page's
// address, once it listens; the log goes to standard error.
int serveCommand(const Arguments& args, const client::Exports& library, DataOutput& out);

} // namespace tessaro::cli
