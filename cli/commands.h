// The six commands. Each works on one thread per port and writes its data through out.
#pragma once

#include "arguments.h"
#include "data_output.h"
#include "module.h"

namespace tessaro::cli {

// Runs the command and returns the program's exit code.
int runCommand(const Arguments& args, const client::Exports& library, DataOutput& out);

} // namespace tessaro::cli
