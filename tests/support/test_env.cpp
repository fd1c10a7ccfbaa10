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
    if (!out)
        throw std::runtime_error("cannot write the range file");
}

void removeRangeFile() {
    std::error_code ec;
    fs::remove(rangeFileName, ec);
}

std::string exampleCatalogue() {
    std::ifstream in(TESSARO_SOURCE_DIR "/examples/ai_value_range_info.json", std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the example catalogue");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tessaro::test
