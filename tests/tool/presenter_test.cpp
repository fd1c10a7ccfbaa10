// The presenter without any window toolkit: a recording view, the tests' copy of the library
// and simulated modules. What the operations write (exact lines), which texts they set, what
// they show, hide, enable and grey, and where an operation begins and ends.
#include "presenter.h"

#include "module_simulator.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

using tessaro::sim::Fault;
using tessaro::sim::ModuleConfig;
using tessaro::sim::ModuleSimulator;
using tessaro::test::IsolatedDir;
using tessaro::test::StdoutCapture;
using Vorlith::panelControls;
using Strings = std::vector<std::string>;

namespace {

// Starts as the window starts (every control enabled and shown, the initial texts and list
// entries) and records what the presenter does to it.
class RecordingView : public Vorlith::View {
public:
    // Both panels start alike: identity labels read "None", each row shows its own number, "0.00"
    // and "0~10V", and the port list is empty with no selection.
    RecordingView() {
        for (int panel = 1; panel <= 2; ++panel) {
            const Vorlith::PanelControls& p = panelControls(panel);
            for (const std::string* identity : {&p.description, &p.count, &p.firmware})
                texts[*identity] = "None";
            for (int row = 0; row < Vorlith::rowCount; ++row) {
                texts[p.number[row]] = std::to_string(row);
                texts[p.value[row]] = "0.00";
                texts[p.range[row]] = "0~10V";
            }
            lists[p.port] = {{}, -1};
            lists[p.channelList] = {{"0", "1", "2", "3", "4", "5", "6", "7"}, -1};
            lists[p.rangeList] = {{"0~10V", "4~20mA"}, -1};
        }
    }

    // at() throws for a control the view never created, while setVisible and setEnabled accept any
    // name.
    void setText(const std::string& control, const std::string& text) override { texts.at(control) = text; }
    // Only the last call per control is kept; a control never touched counts as shown and enabled.
    void setVisible(const std::string& control, bool visible) override { hidden[control] = !visible; }
    void setEnabled(const std::string& control, bool enabled) override { disabled[control] = !enabled; }
    void setItems(const std::string& control, const Strings& items, int selected) override {
        lists.at(control) = {items, selected};
    }
    // An empty string stands for no selection (-1), as after load finds no ports.
    std::string currentText(const std::string& control) const override {
        const List& list = lists.at(control);
        return list.selected < 0 ? std::string() : list.items.at(list.selected);
    }
    void showMessage(const std::string& text) override {
        messages.push_back(text);
        events.push_back("message");
    }
    void beginOperation() override { events.push_back("begin"); }
    void endOperation() override {
        // How much of the output had reached standard output's file when the operation ended.
        struct stat out {};
        // StdoutCapture has redirected this descriptor to its file, so st_size tells how many
        // bytes had been flushed when the operation ended.
        fstat(fileno(stdout), &out);
        events.push_back("end at " + std::to_string(out.st_size));
    }

    // Selects an entry, as the user does; the window then calls the presenter's handler.
    void choose(const std::string& control, int index) { lists.at(control).selected = index; }

    // A control missing from disabled was never disabled, so it counts as enabled.
    bool isEnabled(const std::string& control) const { return !disabled.count(control) || !disabled.at(control); }
    bool isVisible(const std::string& control) const { return !hidden.count(control) || !hidden.at(control); }
    // Channel list, range list, Apply, Refresh.
    std::vector<bool> unlocked(int panel) const {
        const Vorlith::PanelControls& p = panelControls(panel);
        return {isEnabled(p.channelList), isEnabled(p.rangeList), isEnabled(p.apply), isEnabled(p.refresh)};
    }
    // Row by row: "RV" range and value cells enabled, "R-" range only, "--" neither.
    Strings readCells(int panel) const {
        const Vorlith::PanelControls& p = panelControls(panel);
        Strings rows;
        // A two-channel module after Search yields "RV", "RV", then six "--".
        for (int row = 0; row < Vorlith::rowCount; ++row)
            rows.push_back(std::string(isEnabled(p.range[row]) ? "R" : "-") + (isEnabled(p.value[row]) ? "V" : "-"));
        return rows;
    }
    std::vector<bool> identityEnabled(int panel) const {
        const Vorlith::PanelControls& p = panelControls(panel);
        return {isEnabled(p.description), isEnabled(p.count), isEnabled(p.firmware)};
    }
    Strings rowTexts(int panel, int rows) const {
        const Vorlith::PanelControls& p = panelControls(panel);
        Strings result;
        for (int row = 0; row < rows; ++row)
            result.push_back(texts.at(p.range[row]) + " " + texts.at(p.value[row]));
        return result;
    }
    std::vector<bool> rowsVisible(int panel) const {
        const Vorlith::PanelControls& p = panelControls(panel);
        std::vector<bool> result;
        for (int row = 0; row < Vorlith::rowCount; ++row) {
            // The number, value and range cells of a row must agree on visibility; the number
            // cell's state is returned.
            const bool shown = isVisible(p.number[row]);
            EXPECT_EQ(isVisible(p.value[row]), shown);
            EXPECT_EQ(isVisible(p.range[row]), shown);
            result.push_back(shown);
        }
        return result;
    }

    struct List {
        Strings items;
        // Index into items, or -1 for no selection.
        int selected;
    };
    std::map<std::string, std::string> texts;
    std::map<std::string, List> lists;
    // These hold the negated state, so a missing entry means enabled and shown.
    std::map<std::string, bool> disabled, hidden;
    Strings messages;
    Strings events;
};

const std::string loadMessage = "Error code: 126\nError: Failed to load library!";
// Builds the lookup-failure box text with the given number placed after "Line ".
std::string lookUpMessage(int line) {
    return "Error code: 127\nLine " + std::to_string(line) + " Error: Failed to load library!";
}

Strings lines(const std::string& output) {
    Strings result;
    std::istringstream in(output);
    // Splits on '\n' only; a last line without a newline is kept, and empty output gives no lines.
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The three lines that open every cycle holding a device, then the rest exactly.
void expectCycle(const Strings& output, const Strings& rest) {
    // A failed ASSERT returns from this helper only; the calling test carries on with the
    // remaining checks.
    ASSERT_GE(output.size(), 3u);
    EXPECT_EQ(output[0], "");
    EXPECT_EQ(output[1], "========== AI information 0 ==========");
    // %p as the C runtime prints it: 0x7ffd... with glibc, zero-padded upper-case hex with mingw.
    EXPECT_TRUE(std::regex_match(output[2], std::regex(R"(Get device success\. Address of patAI\[0\]: (0x)?[0-9a-fA-F]+, )"
                                                       R"(patAI\[0\]: (0x)?[0-9a-fA-F]+ )")))
        << output[2];
    // Every line after the third must equal rest exactly, in order and in count.
    EXPECT_EQ(Strings(output.begin() + 3, output.end()), rest);
}

// The "end at" event of an operation whose whole output had reached the file by its end.
std::string endAt(const std::string& output) { return "end at " + std::to_string(output.size()); }

#ifdef _WIN32
// A name no file answers to, so the presenter's load fails.
const char* const missingLibrary = "TessaroMissing.dll";
// Where the Windows presenter says it looked when it finds no ports.
const std::string portSource = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
#else
const char* const missingLibrary = "libTessaroMissing.so.1";
#endif

nlohmann::json exampleCatalogue() { return nlohmann::json::parse(tessaro::test::exampleCatalogue()); }

// Finds the catalogue key for a module's range by its bounds and unit, so the tests follow
// whatever code the example catalogue uses. For example, codeOf("TQM-5502AI", 4, 20, "mA") gives
// the current range's code. It throws when nothing matches.
std::string codeOf(const std::string& module, int minimum, int maximum, const std::string& unit) {
    const nlohmann::json catalogue = exampleCatalogue();
    for (const auto& [code, range] : catalogue[module]["rangeInfo"].items())
        if (range["minValue"] == minimum && range["maxValue"] == maximum && range["unit"] == unit)
            return code;
    throw std::runtime_error("no such range in the example catalogue");
}

// Channel 0 is on 0~10V reading +01.250, and channel 1 is on 4~20mA reading +12.500; the Search
// test expects exactly these in its output.
ModuleConfig twoChannelModule() {
    ModuleConfig module;
    module.name = "TQM-5502AI";
    module.firmware = "1.00";
    module.rangeCodes = {codeOf("TQM-5502AI", 0, 10, "V"), codeOf("TQM-5502AI", 4, 20, "mA")};
    module.values = {"+01.250", "+12.500"};
    return module;
}

ModuleConfig eightChannelModule() {
    ModuleConfig module;
    module.name = "TQM-5508AI";
    // All eight channels are on 0~10V; no firmware is set here.
    module.rangeCodes.assign(8, codeOf("TQM-5508AI", 0, 10, "V"));
    module.values.clear();
    for (int channel = 0; channel < 8; ++channel)
        module.values.push_back("+0" + std::to_string(channel + 1) + ".500");
    return module;
}

// The example catalogue without the 2-channel module's 4~20mA range.
std::string catalogueWithoutCurrent() {
    nlohmann::json catalogue = exampleCatalogue();
    // Erasing by code leaves the 0~10V entry in place, so only a channel on 4~20mA loses its
    // range.
    catalogue["TQM-5502AI"]["rangeInfo"].erase(codeOf("TQM-5502AI", 4, 20, "mA"));
    return catalogue.dump();
}

// A port in the system's table with no module behind it.
void addFakePort(const IsolatedDir& dir, const std::string& name) {
    // The device name is "fake" plus the port, e.g. "fakeCOM3" for "COM3".
    tessaro::test::addPortTableEntry(dir, name, "fake" + name);
}

// dir is built before view and destroyed after it. The control session it makes current therefore
// exists for every ModuleSimulator a test declares, and is still there when those locals drop
// their modules.
class PresenterTest : public ::testing::Test {
protected:
    IsolatedDir dir;
    RecordingView view;
};

TEST_F(PresenterTest, LoadListsPortsAndLocksBothPanels) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    // The ports are added out of order; the lists show them sorted as strings, so COM10 comes
    // before COM2.
    for (const char* name : {"COM2", "COM10", "COM1"})
        addFakePort(dir, name);
    // The presenter is built before the capture starts, so only load's output is checked.
    Vorlith::Presenter presenter(view, TESSARO_LIBRARY_NAME);
    StdoutCapture capture;
    presenter.load();
    EXPECT_EQ(capture.finish(), "");
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.events.empty()); // no operation
    for (int panel = 1; panel <= 2; ++panel) {
        SCOPED_TRACE(panel);
        EXPECT_EQ(view.lists[panelControls(panel).port].items, Strings({"COM1", "COM10", "COM2"}));
        EXPECT_EQ(view.currentText(panelControls(panel).port), "COM1");
        // Before any Search, both panels keep their lists and buttons locked and every row cell
        // greyed, while the identity labels stay enabled.
        EXPECT_EQ(view.unlocked(panel), std::vector<bool>({false, false, false, false}));
        EXPECT_EQ(view.readCells(panel), Strings(8, "--"));
        EXPECT_EQ(view.identityEnabled(panel), std::vector<bool>({true, true, true}));
    }
}

TEST_F(PresenterTest, LoadWithoutPortsSaysSoAndLocksBothPanels) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    Vorlith::Presenter presenter(view, TESSARO_LIBRARY_NAME);
    StdoutCapture capture;
    presenter.load();
#ifdef _WIN32
    // Without any port, load prints where it looked and leaves both port lists empty with nothing
    // selected.
    EXPECT_EQ(lines(capture.finish()), Strings({"No serial port found in " + portSource}));
#else
    EXPECT_EQ(lines(capture.finish()), Strings({"No serial port found in " + dir.portDir()}));
#endif
    for (int panel = 1; panel <= 2; ++panel) {
        EXPECT_TRUE(view.lists[panelControls(panel).port].items.empty());
        EXPECT_EQ(view.lists[panelControls(panel).port].selected, -1);
        EXPECT_EQ(view.unlocked(panel), std::vector<bool>({false, false, false, false}));
    }
}

TEST_F(PresenterTest, SearchShowsBothModulesWithExactLines) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator two(twoChannelModule(), dir.portDir(), "COM3");
    ModuleSimulator eight(eightChannelModule(), dir.portDir(), "COM4");
    Vorlith::Presenter presenter(view, TESSARO_LIBRARY_NAME);
    presenter.load();
    // The sorted ports are COM3 and COM4, so index 1 picks COM4 and panel 2 will search the
    // eight-channel module.
    view.choose("comboBox6", 1);
    presenter.portSelected(2);

    StdoutCapture first;
    presenter.search(1);
    const std::string output = first.finish();
    // The lengths count characters: "TQM-5502AI" has 10 and "+01.250" has 7.
    expectCycle(lines(output), {"Device name: TQM-5502AI, length: 10", "F/W version: 1.00, length: 4",
                                "Channel number: 2", "Get range: 0~10V", "AI value: +01.250, length: 7",
                                "Get range: 4~20mA", "AI value: +12.500, length: 7"});
    // Exactly one operation took place, and all of its output was flushed before it ended.
    EXPECT_EQ(view.events, Strings({"begin", endAt(output)}));
    EXPECT_EQ(view.texts["label65"], "2 x Analog Input Interface");
    EXPECT_EQ(view.texts["label66"], "2 ch");
    EXPECT_EQ(view.texts["label67"], "1.00");
    EXPECT_EQ(view.lists["comboBox1"].items, Strings({"0", "1"}));
    EXPECT_EQ(view.currentText("comboBox1"), "0");
    EXPECT_EQ(view.lists["comboBox2"].items, Strings({"0~10V", "4~20mA"}));
    EXPECT_EQ(view.currentText("comboBox2"), "0~10V");
    EXPECT_EQ(view.rowTexts(1, 2), Strings({"0~10V +01.250", "4~20mA +12.500"}));
    // Only the rows the module has stay visible and readable.
    EXPECT_EQ(view.rowsVisible(1), std::vector<bool>({true, true, false, false, false, false, false, false}));
    EXPECT_EQ(view.readCells(1), Strings({"RV", "RV", "--", "--", "--", "--", "--", "--"}));
    EXPECT_EQ(view.unlocked(1), std::vector<bool>({true, true, true, true}));
    EXPECT_EQ(view.unlocked(2), std::vector<bool>({false, false, false, false}));

    StdoutCapture second;
    presenter.search(2);
    second.finish();
    EXPECT_EQ(view.texts["label68"], "8 x Analog Input Interface");
    EXPECT_EQ(view.texts["label69"], "8 ch");
    EXPECT_EQ(view.lists["comboBox4"].items, Strings({"0", "1", "2", "3", "4", "5", "6", "7"}));
    // Panel 2's range list is rebuilt for the eight-channel module, here with the single entry
    // 0~10V.
    EXPECT_EQ(view.lists["comboBox3"].items, Strings({"0~10V"}));
    EXPECT_EQ(view.rowsVisible(2), std::vector<bool>(8, true));
    EXPECT_EQ(view.readCells(2), Strings(8, "RV"));
    EXPECT_EQ(view.rowTexts(2, 8)[7], "0~10V +08.500");
    EXPECT_TRUE(view.messages.empty());
}

// Apply and Refresh read the table again; a range the catalogue lacks leaves its row greyed,
// and the printf line that ends the operation is out before the operation ends.
TEST_F(PresenterTest, ApplyAndRefreshReadTheTableAgain) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleConfig config = twoChannelModule();
    const std::string current = config.rangeCodes[1];
    // The module starts with both channels on 0~10V, while current keeps the 4~20mA code so that
    // Apply's effect on channel 1 can be checked on the module.
    config.rangeCodes[1] = config.rangeCodes[0];
    ModuleSimulator module(config, dir.portDir(), "COM3");
    Vorlith::Presenter presenter(view, TESSARO_LIBRARY_NAME);
    presenter.load();
    presenter.search(1);

    view.choose("comboBox1", 1);
    // Channel 1 and the second range, 4~20mA, picked as the user would pick them.
    view.choose("comboBox2", 1);
    // Search's events are dropped so that only Apply's are compared.
    view.events.clear();
    StdoutCapture apply;
    presenter.apply(1);
    std::string output = apply.finish();
    // After the set line, Apply reads the whole table again, so channel 1 now reports 4~20mA.
    expectCycle(lines(output), {"Set range: 4~20mA", "Channel number: 2", "Get range: 0~10V",
                                "AI value: +01.250, length: 7", "Get range: 4~20mA", "AI value: +12.500, length: 7"});
    EXPECT_EQ(view.events, Strings({"begin", endAt(output)}));
    EXPECT_EQ(module.rangeCode(1), current);
    EXPECT_EQ(view.rowTexts(1, 2), Strings({"0~10V +01.250", "4~20mA +12.500"}));

    // From here the catalogue lacks 4~20mA and channel 0 reads a new value, so Refresh has to show
    // both changes.
    tessaro::test::writeRangeFile(catalogueWithoutCurrent());
    module.setValue(0, "-00.125");
    view.events.clear();
    StdoutCapture refresh;
    presenter.refresh(1);
    output = refresh.finish();
    const Strings refreshLines = lines(output);
    // Seven lines: the three opening lines, three for the channel count and channel 0, and one
    // failure line for channel 1's range.
    ASSERT_EQ(refreshLines.size(), 7u) << output;
    expectCycle(Strings(refreshLines.begin(), refreshLines.end() - 1),
                {"Channel number: 2", "Get range: 0~10V", "AI value: -00.125, length: 7"});
    // The error code may be any upper-case hex digits; the test does not pin its value.
    EXPECT_TRUE(std::regex_match(refreshLines.back(), std::regex(R"(getValRange failed\. Error code: [0-9A-F]+ )")))
        << refreshLines.back();
    EXPECT_EQ(view.events, Strings({"begin", endAt(output)}));
    // Row 1 keeps its earlier texts even though its cells are now greyed.
    EXPECT_EQ(view.rowTexts(1, 2), Strings({"0~10V -00.125", "4~20mA +12.500"}));
    EXPECT_EQ(view.readCells(1), Strings({"RV", "--", "--", "--", "--", "--", "--", "--"}));
    EXPECT_EQ(view.texts["label65"], "2 x Analog Input Interface"); // Refresh leaves the identity
}

// After a first Search that found nothing, the channel list has no selection: nothing is set,
// the table is still read again.
TEST_F(PresenterTest, ApplyWithoutChannelSetsNothing) {
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator module(twoChannelModule(), dir.portDir(), "COM3");
    Vorlith::Presenter presenter(view, TESSARO_LIBRARY_NAME);
    presenter.load();
    // With no reply, the first Search finds no device, prints nothing, and leaves the channel list
    // without a selection.
    module.setFault(Fault::NoReply);
    StdoutCapture failed;
    presenter.search(1);
    EXPECT_EQ(failed.finish(), "");
    module.setFault(Fault::None);
    // A Search that found nothing greys the identity labels but still unlocks the panel's lists
    // and buttons.
    EXPECT_EQ(view.identityEnabled(1), std::vector<bool>({false, false, false}));
    EXPECT_EQ(view.texts["label65"], "None");
    EXPECT_EQ(view.unlocked(1), std::vector<bool>({true, true, true, true}));

    // Search's commands are cleared, so only those sent by Apply are checked.
    module.clearReceived();
    StdoutCapture apply;
    presenter.apply(1);
    // With no channel selected, the channel text is empty; Apply says so and goes straight on to
    // the read.
    expectCycle(lines(apply.finish()),
                {"setValRange not called. Channel \"\" is not a number", "Channel number: 2", "Get range: 0~10V",
                 "AI value: +01.250, length: 7", "Get range: 4~20mA", "AI value: +12.500, length: 7"});
    for (const std::string& command : module.received())
        EXPECT_NE(command.rfind("$017C", 0), 0u) << command;
}

TEST_F(PresenterTest, MissingLibraryShowsBothMessagesInsideTheOperation) {
    addFakePort(dir, "COM3");
    Vorlith::Presenter presenter(view, missingLibrary);
    StdoutCapture load;
    presenter.load();
    const Strings loadLines = lines(load.finish());
    // Load prints exactly one line naming the missing library, and it shows the load box once.
    ASSERT_EQ(loadLines.size(), 1u);
    EXPECT_NE(loadLines[0].find(missingLibrary), std::string::npos) << loadLines[0];
    EXPECT_EQ(view.messages, Strings({loadMessage}));

    // A snapshot of every text, to check that the failed Search changes none of them.
    const auto texts = view.texts;
    view.events.clear();
    StdoutCapture search;
    presenter.search(1);
    const std::string output = search.finish();
    // Search shows the load box again and then the lookup box, and one printed line comes before
    // each of them.
    EXPECT_EQ(lines(output).size(), 2u); // the platform's reason before each box
    EXPECT_EQ(view.messages, Strings({loadMessage, loadMessage, lookUpMessage(637)}));
    // Both boxes fall inside the single operation, between begin and end.
    EXPECT_EQ(view.events, Strings({"begin", "message", "message", endAt(output)}));
    EXPECT_EQ(view.texts, texts);
    EXPECT_EQ(view.identityEnabled(1), std::vector<bool>({false, false, false}));
    EXPECT_EQ(view.unlocked(1), std::vector<bool>({true, true, true, true}));
}

// A message box that cannot be shown throws out of the operation; the window must still leave
// its busy state (the pointer, the dropped input) before the exception goes on.
TEST_F(PresenterTest, AnOperationThatThrowsStillEnds) {
    class FailingBoxView : public RecordingView {
    public:
        void showMessage(const std::string& text) override {
            RecordingView::showMessage(text);
            throw std::runtime_error("no message box");
        }
    };
    FailingBoxView failing;
    // load() is never called, so the port list is filled by hand with COM3 selected.
    failing.setItems(panelControls(1).port, {"COM3"}, 0);
    Vorlith::Presenter presenter(failing, missingLibrary);
    StdoutCapture output;
    EXPECT_THROW(presenter.search(1), std::runtime_error);
    // The first box throws, so only one message is recorded, yet the end event still follows it.
    EXPECT_EQ(failing.events, Strings({"begin", "message", endAt(output.finish())}));
}

TEST_F(PresenterTest, MissingEntryPointNamesTheOperation) {
    addFakePort(dir, "COM3");
    // Load shows no box with this library, so it loads; the printed reasons must then name
    // EApiAIGetDevice.
    Vorlith::Presenter presenter(view, NO_GET_DEVICE_LIBRARY);
    presenter.load();
    EXPECT_TRUE(view.messages.empty());
    StdoutCapture output;
    presenter.search(1);
    presenter.apply(1);
    presenter.refresh(1);
    // Each of the three operations shows its own lookup box with a different number, in the order
    // the operations were called.
    EXPECT_EQ(view.messages, Strings({lookUpMessage(637), lookUpMessage(1153), lookUpMessage(1521)}));
    const Strings reasons = lines(output.finish());
    ASSERT_EQ(reasons.size(), 3u);
    // Every printed reason names the export that could not be found.
    for (const std::string& reason : reasons)
        EXPECT_NE(reason.find("EApiAIGetDevice"), std::string::npos) << reason;
}

} // namespace
