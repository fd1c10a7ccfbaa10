/*
 * Portable helpers that write and remove the range file in the working directory, read whole files
 * and load the example catalogue from the source tree. rangeFileName is relative, so these helpers
 * act on whatever directory an IsolatedDir has made current.
 */
#include "test_env.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tessaro::test {

void writeRangeFile(const std::string& contents) {
    std::ofstream out(rangeFileName, std::ios::binary | std::ios::trunc);
    out << contents;
    // Checking the stream after writing catches both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write the range file");
}

void removeRangeFile() {
    std::error_code ec;
    // The error_code overload makes a missing file a no-op.
    fs::remove(rangeFileName, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // If the open failed, inserting a null rdbuf() only sets failbit on text, and the result is an
    // empty string.
    text << in.rdbuf();
    return text.str();
}

std::string exampleCatalogue() {
    const std::string path = TESSARO_SOURCE_DIR "/examples/ai_value_range_info.json";
    // An explicit check is needed because readFile would return an empty string instead of
    // failing.
    if (!std::ifstream(path))
        throw std::runtime_error("cannot read the example catalogue");
    return readFile(path);
}

} // namespace tessaro::test
