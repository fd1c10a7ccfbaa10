// tessaro: the command line for analog-input modules. See 'tessaro --help' and tessaro(1).
#include "arguments.h"
#include "commands.h"
#include "data_output.h"
#include "library_loader.h"
#include "stop_request.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    using namespace tessaro::cli;
    auto parsed = parseArguments(argc, argv);
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    Arguments& args = std::get<Arguments>(parsed);
    args.rangeFile = TESSARO_RANGE_FILE; // the catalogue of the library this copy loads

    if (!args.portDir.empty())
        setenv("TESSARO_PORT_DIR", args.portDir.c_str(), 1);
    stop::install();
    // The library writes its catalogue line while it loads: standard output must already lead
    // to standard error by then.
    DataOutput out = routeLibraryOutput();
    std::string error;
    tessaro::client::BoundLibrary library;
    if (!tessaro::client::bindLibrary(library, error)) {
        std::cerr << "tessaro: " << error << std::endl;
        return exitDeviceError;
    }
    return runCommand(args, library.exports, out);
}
