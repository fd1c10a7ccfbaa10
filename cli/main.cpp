// tessaro: the command line for analog-input modules. See 'tessaro --help' and tessaro(1).
#include "arguments.h"
#include "commands.h"
#include "data_output.h"
#include "library_loader.h"
#include "os/environment.h"
#include "settings.h"
#include "stop_request.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace tessaro::cli;
    std::string reason;
    if (!stop::install(reason)) {
        std::cerr << "tessaro: cannot watch for Ctrl-C: " << reason << std::endl;
        return exitDeviceError;
    }
    // The library writes its catalogue line while it loads: standard output must already lead
    // to standard error by then.
    DataOutput out = routeLibraryOutput();
    auto parsed = parseArguments(argc, argv);
    if (const Finished* finished = std::get_if<Finished>(&parsed)) {
        out.write(finished->output);
        return out.failed() ? exitDeviceError : finished->exitCode;
    }
    Arguments& args = std::get<Arguments>(parsed);
    args.rangeFile = tessaro::rangeFilePath(TESSARO_RANGE_FILE); // the catalogue the library reads
    std::string error;

    // Before any port is opened: a log that cannot be written is no reason to take a device.
    if (!args.outputFile.empty() && !out.openFile(args.outputFile, error)) {
        std::cerr << "tessaro: cannot open the output file " << args.outputFile << ": " << error << std::endl;
        return exitDeviceError;
    }
    if (!args.portDir.empty())
        os::setEnvironment("TESSARO_PORT_DIR", args.portDir);
    // The library reads this once, when it loads: --quiet, the more specific wish, wins over
    // a TESSARO_DIAGNOSTICS the caller's environment holds.
    if (args.quiet)
        os::setEnvironment("TESSARO_DIAGNOSTICS", "off");
    tessaro::client::BoundLibrary library;
    if (!tessaro::client::bindLibrary(library, error)) {
        std::cerr << "tessaro: " << error << std::endl;
        return exitDeviceError;
    }
    return runCommand(args, library.exports, out);
}
