// What the host's environment changes when the library loads: where its diagnostic lines go
// (TESSARO_DIAGNOSTICS) and which range catalogue it reads (TESSARO_RANGE_FILE).
#include "library_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tessaro::test {
namespace {

const std::string notFound = "Cannot find AI value range info!\n";
const std::string notParsed = "Failed to parse AI value range info!\n";
const std::string connectFailed = "COM connect err=0x8 \nFailed to connect COM7\n";
const std::string rows = "port,status\nCOM7,failed\n";

// The parser's own message for a text, which the load prints unchanged.
std::string parserMessage(const std::string& contents) {
    std::istringstream in(contents);
    nlohmann::json document;
    try {
        in >> document;
    } catch (const nlohmann::json::parse_error& error) {
        return error.what();
    }
    return "(the text parses)";
}

struct HostOutput {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs csv_host in the working directory with TESSARO_DIAGNOSTICS set to diagnostics (unset
// when empty), its standard output and error each into a file of their own.
HostOutput runCsvHost(const std::optional<std::string>& diagnostics, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("TESSARO_DIAGNOSTICS=", 0) != 0)
            environment.emplace_back(*entry);
    if (diagnostics)
        environment.push_back("TESSARO_DIAGNOSTICS=" + *diagnostics);
    std::vector<std::string> arguments{TESSARO_CSV_HOST, TESSARO_TEST_LIBRARY, "COM7"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());

    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "host.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "host.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    HostOutput result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile("host.out");
    result.err = readFile("host.err");
    return result;
}

// The host's working directory holds no catalogue, so the load reports one line and the
// missing port two more: all of them where the setting sends them, none among the rows.
TEST(Diagnostics, GoWhereTheHostAsksWhenTheLibraryLoads) {
    const std::string lines = notFound + connectFailed;
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        std::string out;
        std::string err;
    } const cases[] = {
        {"unset", std::nullopt, notFound + "port,status\n" + connectFailed + "COM7,failed\n", ""},
        {"stdout", "stdout", notFound + "port,status\n" + connectFailed + "COM7,failed\n", ""},
        {"empty", "", notFound + "port,status\n" + connectFailed + "COM7,failed\n", ""},
        {"unknown", "STDERR", notFound + "port,status\n" + connectFailed + "COM7,failed\n", ""},
        {"stderr", "stderr", rows, lines},
        {"off", "off", rows, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedDir dir;
        const HostOutput host = runCsvHost(c.setting);
        EXPECT_EQ(host.status, 0);
        EXPECT_EQ(host.out, c.out);
        EXPECT_EQ(host.err, c.err);
    }
}

TEST(Diagnostics, AreChosenOnceAtLoad) {
    IsolatedDir dir;
    HostOutput host = runCsvHost("off", {"stdout"});
    EXPECT_EQ(host.out, rows);
    EXPECT_EQ(host.err, "");
    host = runCsvHost(std::nullopt, {"off"});
    EXPECT_EQ(host.out, notFound + "port,status\n" + connectFailed + "COM7,failed\n");
}

// TESSARO_RANGE_FILE, set or not for as long as the object lives.
class RangeFileVariable {
public:
    explicit RangeFileVariable(const std::string& value) { setenv("TESSARO_RANGE_FILE", value.c_str(), 1); }
    ~RangeFileVariable() { unsetenv("TESSARO_RANGE_FILE"); }
    RangeFileVariable(const RangeFileVariable&) = delete;
    RangeFileVariable& operator=(const RangeFileVariable&) = delete;
};

class RangeFileTest : public LibraryTest {
protected:
    std::string loadOutput() {
        StdoutCapture capture;
        load();
        return capture.finish();
    }
    std::string path(const std::string& name) const { return dir().path() + "/elsewhere/" + name; }
    void write(const std::string& name, const std::string& contents) const {
        std::filesystem::create_directories(dir().path() + "/elsewhere");
        std::ofstream(path(name), std::ios::binary) << contents;
    }
};

// The built-in path (the working directory for the tests' copy) holds a catalogue in every
// case, so each outcome shows which file the load read.
TEST_F(RangeFileTest, TheVariableNamesTheFileReadInsteadOfTheBuiltInOne) {
    writeRangeFile(exampleCatalogue());
    struct Case {
        const char* name;
        std::string variable;
        std::string expected;
    } const cases[] = {
        {"a broken file", path("broken.json"), "[tessaro][initFunc][79] " + parserMessage("{") + "\n" + notParsed},
        {"a missing file", path("missing.json"), notFound},
        {"a FIFO, which must not block the load", path("fifo"),
         "[tessaro][initFunc][79] not a regular file: " + path("fifo") + "\n" + notParsed},
        {"a directory", dir().path() + "/elsewhere",
         "[tessaro][initFunc][79] not a regular file: " + dir().path() + "/elsewhere\n" + notParsed},
        {"empty: the built-in file", "", ""},
    };
    write("broken.json", "{");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeFileVariable variable(c.variable);
        const std::string output = loadOutput();
        unload();
        EXPECT_EQ(output, c.expected);
    }
}

TEST_F(RangeFileTest, RangesComeFromTheNamedCatalogue) {
    // The module's code 0B means 4 to 20 mA in the example; this catalogue says 0 to 24 mA.
    std::string catalogue = exampleCatalogue();
    const std::string from = "\"maxValue\": 20";
    ASSERT_NE(catalogue.find(from), std::string::npos);
    write("other.json", catalogue.replace(catalogue.find(from), from.size(), "\"maxValue\": 24"));
    addModule("COM3");
    RangeFileVariable variable(path("other.json"));
    EXPECT_EQ(loadOutput(), "");
    EApiCommon::IatAI* device = nullptr;
    ASSERT_EQ(lib().getDevice(&device, "COM3"), EAPI_STATUS_SUCCESS);
    _AI_VALRANGE_INFO_ info{};
    info.size = sizeof info;
    EXPECT_EQ(device->getValRange(&info, 1), EAPI_STATUS_SUCCESS);
    EXPECT_EQ(std::string(info.codeText), "0B");
    EXPECT_EQ(info.minimum, 4);
    EXPECT_EQ(info.maximum, 24);
    EXPECT_EQ(std::string(info.unitText), "mA");
    lib().delDeviceByAddr(&device);
}

} // namespace
} // namespace tessaro::test
