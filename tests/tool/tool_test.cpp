// Vorlith against simulated modules: layout, start-up, the three operations and their
// diagnostic lines, the library-binding failures, and the screenshot option of the program.
#include "tool_fixture.h"

#include "marshal.h"
#include "window_layout.h"
#include "tessaro_library.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QWindow>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tool_test;
using tessaro::sim::Fault;
using tessaro::sim::ModuleSimulator;
using tessaro::test::IsolatedDir;
using tessaro::test::StdoutCapture;

// Stops the test function when a helper's check failed.
#define CHECKED(call)                                                                                  \
    do {                                                                                               \
        call;                                                                                          \
        if (QTest::currentTestFailed())                                                                \
            return;                                                                                    \
    } while (false)

namespace {

const QString searchPort = QStringLiteral("COM1");

// A stand-in port: any character device passes the tool's port listing.
void linkFakePort(const IsolatedDir& dir, const std::string& name, const std::string& target = "/dev/null") {
    // With the default target, the link points at a character device; a nonexistent target gives a
    // dangling link. create_symlink throws if the name already exists in the port directory.
    std::filesystem::create_symlink(target, dir.portDir() + "/" + name);
}

std::string toolLibraryPath(const std::string& fileName) {
    // Builds the full path of a library file in the test library's directory, for isResident
    // checks on one particular file.
    return QFileInfo(QStringLiteral(TESSARO_TEST_LIBRARY)).absolutePath().toStdString() + "/" + fileName;
}

// Rows 0 to count-1 show the given range and value texts; rows from `visible` on are hidden.
void verifyRows(const Tool& tool, int panel, const QStringList& ranges, const QStringList& values, int visible) {
    // Texts are compared only for the first ranges.size() rows, and values must have at least that
    // many entries. Visibility is checked for all eight rows. A failed QCOMPARE returns from this
    // helper only, so callers use CHECKED.
    const PanelNames p = panelNames(panel);
    for (int row = 0; row < ranges.size(); ++row) {
        QCOMPARE(tool.text(p.range[row]), ranges[row]);
        QCOMPARE(tool.text(p.value[row]), values[row]);
    }
    for (int row = 0; row < 8; ++row) {
        const bool shown = row < visible;
        QCOMPARE(tool.label(p.number[row])->isVisible(), shown);
        QCOMPARE(tool.label(p.value[row])->isVisible(), shown);
        QCOMPARE(tool.label(p.range[row])->isVisible(), shown);
    }
}

// A value or range cell of a channel table (not a channel number).
bool isTableCell(const QString& name) {
    // Both panels are searched, so a value or range cell of either table counts.
    for (int panel = 1; panel <= 2; ++panel) {
        const PanelNames p = panelNames(panel);
        if (std::find(p.value.begin(), p.value.end(), name) != p.value.end()
            || std::find(p.range.begin(), p.range.end(), name) != p.range.end())
            return true;
    }
    return false;
}

// Which cells of a panel's table are enabled, row by row: "RV" both, "R-" range only, "--" none.
QStringList enabledCells(const Tool& tool, int panel) {
    const PanelNames p = panelNames(panel);
    QStringList rows;
    // For example, a row whose range label is enabled but whose value label is greyed gives "R-".
    for (int row = 0; row < 8; ++row)
        rows.append(QString(tool.label(p.range[row])->isEnabled() ? "R" : "-")
                    + (tool.label(p.value[row])->isEnabled() ? "V" : "-"));
    return rows;
}

// Enabled states of the description, channel count and firmware labels, in that order.
QList<bool> enabledIdentity(const Tool& tool, int panel) {
    const PanelNames p = panelNames(panel);
    return {tool.label(p.description)->isEnabled(), tool.label(p.count)->isEnabled(),
            tool.label(p.firmware)->isEnabled()};
}

// Lists channel numbers the way the tool does: numbers(3) is {"0", "1", "2"}, and zero gives an
// empty list.
QStringList numbers(int count) {
    QStringList result;
    for (int n = 0; n < count; ++n)
        result.append(QString::number(n));
    return result;
}

// Qt's JSON objects are values: toObject returns a copy. So the trimmed rangeInfo must be written
// back into the entry, and the entry back into the catalogue, for the removal to appear in the
// output.
QByteArray catalogueWithout(const QString& module, const QString& code) {
    QJsonObject catalogue =
        QJsonDocument::fromJson(QByteArray::fromStdString(tessaro::test::exampleCatalogue())).object();
    QJsonObject entry = catalogue[module].toObject();
    QJsonObject ranges = entry[QStringLiteral("rangeInfo")].toObject();
    ranges.remove(code);
    entry[QStringLiteral("rangeInfo")] = ranges;
    catalogue[module] = entry;
    return QJsonDocument(catalogue).toJson();
}

} // namespace

// Each private slot is a Qt Test function; a slot ending in _data supplies the rows for the
// function of the same name.
class ToolTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void initialState();
    void tabOrder();
    void portListingProblems_data();
    void portListingProblems();
    void startupWithoutLibrary();
    void missingEntryPoint();
    void searchTwoAndEight();
    void otherChannelCounts_data();
    void otherChannelCounts();
    void applyCurrentRange();
    void applyWithoutSet_data();
    void applyWithoutSet();
    void refreshOutput();
    void silentModule_data();
    void silentModule();
    void marshalString_data();
    void marshalString();
    void demoScreenshot();
    void outputThroughPipe();
    void inputDuringOperation();
    void staleTexts();
    void fontScaling_data();
    void fontScaling();
    void sharedLayoutTable();
};

// ---------------------------------------------------------------------------------------------
// Window layout

void ToolTest::layout_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("designed"); // labels keep the place and size themselves to the text
    QTest::addColumn<QString>("text");   // label or button text; combo boxes: items joined by '|'
    QTest::addColumn<QString>("font");   // "", "regular", "title" or "bold"
    QTest::addColumn<int>("tabIndex");

    // Each row is tagged with the control's object name, and layout() reads the tag back to find
    // the widget.
    auto row = [](const char* name, const char* parent, QRect designed, const char* text, const char* font, int tab) {
        QTest::newRow(name) << QString(parent) << designed << QString(text) << QString(font) << tab;
    };
    row("label1", "Form1", {12, 18, 107, 33}, "Device 1", "title", 0);
    row("label2", "Form1", {465, 18, 107, 33}, "Device 2", "title", 1);
    row("comboBox5", "Form1", {148, 27, 79, 20}, "", "", 57);
    row("button3", "Form1", {251, 25, 68, 22}, "Search", "", 58);
    row("comboBox6", "Form1", {605, 29, 79, 20}, "", "", 59);
    row("button4", "Form1", {712, 27, 68, 22}, "Search", "", 60);
    row("label3", "Form1", {58, 59, 51, 19}, "Name:", "regular", 2);
    row("label4", "Form1", {58, 88, 121, 19}, "Channel Number:", "regular", 3);
    row("label5", "Form1", {58, 118, 125, 19}, "Firmware Version:", "regular", 4);
    row("label8", "Form1", {511, 59, 51, 19}, "Name:", "regular", 5);
    row("label7", "Form1", {511, 88, 121, 19}, "Channel Number:", "regular", 6);
    row("label6", "Form1", {511, 118, 125, 19}, "Firmware Version:", "regular", 7);
    row("label65", "Form1", {109, 59, 46, 19}, "None", "bold", 51);
    row("label66", "Form1", {182, 88, 46, 19}, "None", "bold", 52);
    row("label67", "Form1", {189, 118, 46, 19}, "None", "bold", 53);
    row("label68", "Form1", {568, 59, 46, 19}, "None", "bold", 54);
    row("label69", "Form1", {638, 88, 46, 19}, "None", "bold", 55);
    row("label70", "Form1", {646, 118, 46, 19}, "None", "bold", 56);
    row("groupBox1", "Form1", {62, 143, 355, 68}, "", "", 16);
    row("groupBox2", "Form1", {515, 144, 339, 67}, "", "", 17);
    row("label11", "Form1", {78, 229, 62, 19}, "Channel", "regular", 18);
    row("label20", "Form1", {165, 229, 45, 19}, "Value", "regular", 28);
    row("label21", "Form1", {247, 229, 87, 19}, "Input Range", "regular", 29);
    row("label64", "Form1", {524, 229, 62, 19}, "Channel", "regular", 47);
    row("label63", "Form1", {611, 229, 45, 19}, "Value", "regular", 48);
    row("label62", "Form1", {693, 229, 87, 19}, "Input Range", "regular", 49);
    row("groupBox3", "Form1", {84, 249, 280, 249}, "", "", 46);
    row("groupBox4", "Form1", {530, 249, 280, 249}, "", "", 50);
    row("RefreshBtn1", "Form1", {175, 504, 75, 23}, "Refresh", "", 61);
    row("RefreshBtn2", "Form1", {621, 504, 75, 23}, "Refresh", "", 62);
    row("label9", "groupBox1", {10, 8, 160, 19}, "Channel      Input range", "regular", 8);
    row("comboBox1", "groupBox1", {14, 30, 53, 20}, "0|1|2|3|4|5|6|7", "", 9);
    row("comboBox2", "groupBox1", {95, 30, 125, 20}, "0~10V|4~20mA", "", 10);
    row("button1", "groupBox1", {244, 29, 83, 20}, "Apply", "", 11);
    row("label10", "groupBox2", {9, 8, 160, 19}, "Channel      Input range", "regular", 12);
    row("comboBox4", "groupBox2", {13, 30, 53, 20}, "0|1|2|3|4|5|6|7", "", 13);
    row("comboBox3", "groupBox2", {94, 30, 125, 20}, "0~10V|4~20mA", "", 14);
    row("button2", "groupBox2", {243, 29, 83, 20}, "Apply", "", 15);

    // These are the y positions of the eight rows inside groupBox3 and groupBox4. Each row adds
    // three labels: the number at x 14, the value at x 87 and the range at x 182.
    const int rowY[8] = {10, 40, 70, 100, 130, 159, 187, 217};
    for (int panel = 1; panel <= 2; ++panel) {
        const PanelNames p = panelNames(panel);
        const QString table = panel == 1 ? QStringLiteral("groupBox3") : QStringLiteral("groupBox4");
        for (int channel = 0; channel < 8; ++channel) {
            QTest::newRow(qPrintable(p.number[channel])) << table << QRect(14, rowY[channel], 17, 19)
                                                         << QString::number(channel) << "regular" << 20 + channel;
            QTest::newRow(qPrintable(p.value[channel]))
                << table << QRect(87, rowY[channel], 37, 19) << "0.00" << "regular" << 30 + channel;
            QTest::newRow(qPrintable(p.range[channel]))
                << table << QRect(182, rowY[channel], 50, 19) << "0~10V" << "regular" << 38 + channel;
        }
    }
}

void ToolTest::layout() {
    QFETCH(QString, parent);
    QFETCH(QRect, designed);
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(int, tabIndex);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    IsolatedDir dir;
    Tool tool;
    CHECKED(tool.show());

    QCOMPARE(tool.form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(tool.form.windowTitle(), QStringLiteral("Vorliths"));
    QCOMPARE(tool.form.size(), QSize(877, 537));
    QCOMPARE(tool.form.minimumSize(), QSize(877, 537));
    QCOMPARE(tool.form.maximumSize(), QSize(877, 537));
    const Qt::WindowFlags flags = tool.form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    QWidget* widget = tool.form.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->property("tabIndex").toInt(), tabIndex);
    QVERIFY(widget->isVisible());
    // Lists, buttons, Refresh buttons and table cells may start disabled; every other widget must
    // be enabled.
    QVERIFY(widget->isEnabled() || name.startsWith(QLatin1String("comboBox")) || name.startsWith(QLatin1String("button"))
            || name.startsWith(QLatin1String("Refresh")) || isTableCell(name));

    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // The table's placeholders are greyed: nothing has been read yet.
        QCOMPARE(label->isEnabled(), !isTableCell(name));
        QCOMPARE(label->text(), text);
        QCOMPARE(label->pos(), designed.topLeft());
        // A label's size must equal its sizeHint, and the designed rectangle only bounds it within
        // 8 by 4 pixels.
        QCOMPARE(label->size(), label->sizeHint());
        // Carlito has Calibri's metrics, so the text takes about the designed room.
        QVERIFY2(qAbs(label->width() - designed.width()) <= 8 && qAbs(label->height() - designed.height()) <= 4,
                 qPrintable(QStringLiteral("%1x%2").arg(label->width()).arg(label->height())));
        const QFontInfo info(label->font());
        QVERIFY2(info.family() == QLatin1String("Carlito") || info.family() == QLatin1String("Calibri"),
                 qPrintable(info.family()));
        // Titles are 20.25 points and every other label is 12 points, bold ones included.
        QCOMPARE(label->font().pointSizeF(), font == QLatin1String("title") ? 20.25 : 12.0);
        QCOMPARE(label->font().bold(), font == QLatin1String("bold"));
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        // Labels end here because their geometry was checked by position and size hint; the exact
        // rectangle check below applies to every other kind.
        return;
    }
    QCOMPARE(widget->geometry(), designed);
    QCOMPARE(widget->font(), QApplication::font(widget)); // no font of its own
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        QVERIFY(!box->isEditable());
        QCOMPARE(tool.items(name).join('|'), text);
        // The load handler fills the two port lists and selects the first port, so only the other
        // lists must have no selection.
        if (name != QLatin1String("comboBox5") && name != QLatin1String("comboBox6"))
            QCOMPARE(box->currentIndex(), -1); // nothing chosen before a Search
    } else {
        // Any widget that is not a label, button or combo box must be a title-less group box.
        auto* group = qobject_cast<QGroupBox*>(widget);
        QVERIFY(group);
        QCOMPARE(group->title(), QString());
    }
}

// The load handler with ports present and the library in place.
void ToolTest::initialState() {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    // Only COM followed by digits is expected to be listed, so COM, COMx1, ttyS5 and com7 are
    // dropped, as are the dangling COM6 and the regular file COM5. The names are ordered as
    // strings, which puts COM10 between COM1 and COM2.
    for (const char* port : {"COM2", "COM10", "COM1", "COM", "COMx1", "ttyS5", "com7"})
        linkFakePort(dir, port);
    linkFakePort(dir, "COM6", dir.path() + "/nowhere"); // dangling
    std::ofstream(dir.portDir() + "/COM5") << "not a device";

    Tool tool;
    StdoutCapture capture;
    CHECKED(tool.show());
    // With ports and library in place, loading writes nothing to standard output and shows no box.
    QCOMPARE(capture.finish(), std::string());
    QVERIFY(tool.messages.isEmpty());

    for (int panel = 1; panel <= 2; ++panel) {
        const PanelNames p = panelNames(panel);
        QCOMPARE(tool.items(p.port), QStringList({"COM1", "COM10", "COM2"}));
        QCOMPARE(tool.list(p.port)->currentText(), QStringLiteral("COM1"));
        QCOMPARE(tool.unlocked(panel), QList<bool>({false, false, false, false}));
        QVERIFY(tool.button(p.search)->isEnabled());
        QCOMPARE(tool.text(p.description), QStringLiteral("None"));
        QCOMPARE(tool.text(p.count), QStringLiteral("None"));
        QCOMPARE(tool.text(p.firmware), QStringLiteral("None"));
        QCOMPARE(tool.items(p.channelList), numbers(8));
        QCOMPARE(tool.items(p.rangeList), QStringList({"0~10V", "4~20mA"}));
        QCOMPARE(tool.list(p.channelList)->currentIndex(), -1);
        QCOMPARE(tool.list(p.rangeList)->currentIndex(), -1);
        for (int row = 0; row < 8; ++row)
            QCOMPARE(tool.text(p.number[row]), QString::number(row));
        // Before any Search, all eight rows are visible with the placeholder texts.
        CHECKED(verifyRows(tool, panel, QStringList(8, "0~10V"), QStringList(8, "0.00"), 8));
    }
    // The start-up library check does not leave the library loaded.
    QVERIFY(!tessaro::test::TessaroLibrary::isResident());
}

void ToolTest::tabOrder() {
    IsolatedDir dir;
    Tool tool;
    CHECKED(tool.show());
    // Search unlocks each panel's controls, so every one of them takes part.
    tool.press(QStringLiteral("button3"));
    tool.press(QStringLiteral("button4"));
    // Key focus moves only in the active window, so activation must be waited for before tabbing.
    QVERIFY(QTest::qWaitForWindowActive(&tool.form));

    // The list ends back at comboBox1, which shows that the order wraps after RefreshBtn2.
    const QStringList expected = {"comboBox1", "comboBox2", "button1", "comboBox4", "comboBox3", "button2",
                                  "comboBox5", "button3", "comboBox6", "button4", "RefreshBtn1", "RefreshBtn2",
                                  "comboBox1"};
    tool.list(QStringLiteral("comboBox1"))->setFocus(Qt::TabFocusReason);
    QStringList visited = {QApplication::focusWidget()->objectName()};
    // Presses Tab expected.size()-1 times (twelve here), recording the focused widget after each
    // press.
    for (int step = 1; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, expected);
}

// ---------------------------------------------------------------------------------------------
// Start-up: port listing and library check

void ToolTest::portListingProblems_data() {
    QTest::addColumn<QString>("where");  // port directory, relative to the test's own directory
    QTest::addColumn<QString>("reason"); // "" when the directory lists fine but holds no port
    QTest::newRow("no port") << "ports" << "";
    QTest::newRow("missing directory") << "absent" << "No such file or directory";
    QTest::newRow("not a directory") << "plain-file" << "Not a directory";
}

void ToolTest::portListingProblems() {
    QFETCH(QString, where);
    QFETCH(QString, reason);
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    std::ofstream(dir.path() + "/plain-file") << "x";
    const std::string portDir = dir.path() + "/" + where.toStdString();
    // Points the tool's port listing at this path instead of the directory IsolatedDir prepares.
    qputenv("TESSARO_PORT_DIR", QByteArray::fromStdString(portDir));

    Tool tool;
    StdoutCapture loadOutput;
    CHECKED(tool.show());
    // An empty reason means the directory was read but held no port; otherwise the system's error
    // text follows the path.
    const QString expectedLine = reason.isEmpty()
                                     ? QStringLiteral("No serial port found in %1").arg(QString::fromStdString(portDir))
                                     : QStringLiteral("Cannot list serial ports in %1: %2")
                                           .arg(QString::fromStdString(portDir), reason);
    QCOMPARE(lines(loadOutput.finish()), QStringList({expectedLine}));
    QVERIFY(tool.messages.isEmpty());
    for (int panel = 1; panel <= 2; ++panel) {
        QVERIFY(tool.items(panelNames(panel).port).isEmpty());
        QCOMPARE(tool.unlocked(panel), QList<bool>({false, false, false, false}));
    }

    // Search with no port chosen: the library refuses the empty name, the panel unlocks.
    const QStringList before = tool.allLabelTexts();
    StdoutCapture searchOutput;
    tool.press(QStringLiteral("button3"));
    tool.press(QStringLiteral("button4"));
    QCOMPARE(searchOutput.finish(), std::string());
    QVERIFY(tool.messages.isEmpty());
    QCOMPARE(tool.allLabelTexts(), before);
    // The Search unlocks both panels even though no port was chosen and the library refused the
    // empty name.
    QCOMPARE(tool.unlocked(1), QList<bool>({true, true, true, true}));
    QCOMPARE(tool.unlocked(2), QList<bool>({true, true, true, true}));
}

void ToolTest::startupWithoutLibrary() {
    IsolatedDir dir;
    linkFakePort(dir, "COM2");
    linkFakePort(dir, "COM1");

    // The library name cannot be found, so loading fails at start-up and again during an
    // operation.
    Tool tool("libTessaroMissing.so.1");
    StdoutCapture loadOutput;
    CHECKED(tool.show());
    const QStringList loadLines = lines(loadOutput.finish());
    // Start-up shows exactly one box, and exactly one line on standard output names the missing
    // library.
    QCOMPARE(tool.messages, QStringList({loadMessage}));
    QCOMPARE(loadLines.size(), 1);
    QVERIFY2(loadLines[0].contains(QLatin1String("libTessaroMissing.so.1")), qPrintable(loadLines[0]));
    // The window works on: ports listed, first selected, panels waiting for a Search.
    for (int panel = 1; panel <= 2; ++panel) {
        QCOMPARE(tool.items(panelNames(panel).port), QStringList({"COM1", "COM2"}));
        QCOMPARE(tool.list(panelNames(panel).port)->currentIndex(), 0);
        QCOMPARE(tool.unlocked(panel), QList<bool>({false, false, false, false}));
    }

    const QStringList before = tool.allLabelTexts();
    StdoutCapture searchOutput;
    tool.press(QStringLiteral("button3"));
    QCOMPARE(lines(searchOutput.finish()).size(), 2); // the platform's reason for each box
    // The first entry comes from start-up. The single Search click adds two load messages and then
    // the look-up message numbered 637.
    QCOMPARE(tool.messages, QStringList({loadMessage, loadMessage, lookUpMessage(637)}));
    // The start-up check is no operation; the Search shows a busy pointer until it ends.
    QCOMPARE(tool.messageCursors, QList<int>({-1, Qt::WaitCursor, Qt::WaitCursor}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(tool.allLabelTexts(), before);
    QCOMPARE(tool.unlocked(1), QList<bool>({true, true, true, true}));
    // Only panel 1 was searched, so panel 2 stays locked.
    QCOMPARE(tool.unlocked(2), QList<bool>({false, false, false, false}));
}

// A library without EApiAIGetDevice: each operation shows only its look-up message.
void ToolTest::missingEntryPoint() {
    IsolatedDir dir;
    linkFakePort(dir, "COM1");
    Tool tool(NO_GET_DEVICE_LIBRARY);
    CHECKED(tool.show());
    QVERIFY(tool.messages.isEmpty()); // the library itself loads

    const QStringList before = tool.allLabelTexts();
    StdoutCapture output;
    tool.press(QStringLiteral("button3"));
    // Each operation reports its own number: Search 637, Apply 1153 and Refresh 1521.
    QCOMPARE(tool.messages, QStringList({lookUpMessage(637)}));
    // Apply and Refresh can be pressed because the failed Search still unlocked the panel.
    tool.press(QStringLiteral("button1"));
    QCOMPARE(tool.messages, QStringList({lookUpMessage(637), lookUpMessage(1153)}));
    tool.press(QStringLiteral("RefreshBtn1"));
    QCOMPARE(tool.messages, QStringList({lookUpMessage(637), lookUpMessage(1153), lookUpMessage(1521)}));
    const QStringList reasons = lines(output.finish());
    QCOMPARE(reasons.size(), 3);
    for (const QString& reason : reasons)
        QVERIFY2(reason.contains(QLatin1String("EApiAIGetDevice")), qPrintable(reason));
    QCOMPARE(tool.allLabelTexts(), before);
    // Checked by full path, because this library's file name differs from the default one.
    QVERIFY(!tessaro::test::TessaroLibrary::isResident(toolLibraryPath(NO_GET_DEVICE_LIBRARY)));
}

// ---------------------------------------------------------------------------------------------
// Search

void ToolTest::searchTwoAndEight() {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    // The 2-channel module is on COM1 and the 8-channel one on COM2; panel 2 is switched to COM2,
    // which is index 1 in the sorted list.
    ModuleSimulator two(twoChannelModule(), dir.portDir(), "COM1");
    ModuleSimulator eight(eightChannelModule(), dir.portDir(), "COM2");
    Tool tool;
    CHECKED(tool.show());
    tool.list(QStringLiteral("comboBox6"))->setCurrentIndex(1);
    QCOMPARE(tool.list(QStringLiteral("comboBox6"))->currentText(), QStringLiteral("COM2"));

    QElapsedTimer clock;
    clock.start();
    tool.press(QStringLiteral("button3"));
    // The timings are only logged; no limit is asserted on them.
    qInfo("Search of the 2-channel module: %lld ms", clock.restart());
    tool.press(QStringLiteral("button4"));
    qInfo("Search of the 8-channel module: %lld ms", clock.elapsed());
    QVERIFY(tool.messages.isEmpty());
    QVERIFY(!tessaro::test::TessaroLibrary::isResident()); // each cycle unloads again

    const PanelNames p1 = panelNames(1);
    // For 2 and 8 channels the description reads "N x Analog Input Interface" and the count reads
    // "N ch".
    QCOMPARE(tool.text(p1.description), QStringLiteral("2 x Analog Input Interface"));
    QCOMPARE(tool.text(p1.count), QStringLiteral("2 ch"));
    QCOMPARE(tool.text(p1.firmware), QStringLiteral("1.00"));
    QCOMPARE(tool.items(p1.channelList), QStringList({"0", "1"}));
    QCOMPARE(tool.list(p1.channelList)->currentText(), QStringLiteral("0"));
    // The 2-channel module offers both ranges, while the 8-channel one offers only 0~10V because
    // every channel uses that code.
    QCOMPARE(tool.items(p1.rangeList), QStringList({"0~10V", "4~20mA"}));
    QCOMPARE(tool.list(p1.rangeList)->currentText(), QStringLiteral("0~10V"));
    QCOMPARE(tool.unlocked(1), QList<bool>({true, true, true, true}));
    // Only two rows are visible; rows 2 to 7 are hidden.
    CHECKED(verifyRows(tool, 1, {"0~10V", "4~20mA"}, {"+01.250", "+12.500"}, 2));

    const PanelNames p2 = panelNames(2);
    QCOMPARE(tool.text(p2.description), QStringLiteral("8 x Analog Input Interface"));
    QCOMPARE(tool.text(p2.count), QStringLiteral("8 ch"));
    QCOMPARE(tool.text(p2.firmware), QStringLiteral("1.00"));
    QCOMPARE(tool.items(p2.channelList), numbers(8));
    QCOMPARE(tool.list(p2.channelList)->currentText(), QStringLiteral("0"));
    QCOMPARE(tool.items(p2.rangeList), QStringList({"0~10V"}));
    QCOMPARE(tool.list(p2.rangeList)->currentText(), QStringLiteral("0~10V"));
    QCOMPARE(tool.unlocked(2), QList<bool>({true, true, true, true}));
    CHECKED(verifyRows(tool, 2, QStringList(8, "0~10V"),
                       {"+01.500", "+02.500", "+03.500", "+04.500", "+05.500", "+06.500", "+07.500", "+08.500"}, 8));

    // Choosing another port locks the panel at once and leaves every text as it was.
    const QStringList shown = tool.allLabelTexts();
    // Index 1 of panel 1's port list is COM2, so changing it counts as choosing another port.
    tool.list(p1.port)->setCurrentIndex(1);
    QCOMPARE(tool.unlocked(1), QList<bool>({false, false, false, false}));
    QCOMPARE(tool.unlocked(2), QList<bool>({true, true, true, true}));
    QCOMPARE(tool.allLabelTexts(), shown);
    CHECKED(verifyRows(tool, 1, {"0~10V", "4~20mA"}, {"+01.250", "+12.500"}, 2));

    // The same panel searched with the 8-channel module shows its rows 2 to 7 again.
    tool.press(p1.search);
    QCOMPARE(tool.text(p1.description), QStringLiteral("8 x Analog Input Interface"));
    QCOMPARE(tool.text(p1.count), QStringLiteral("8 ch"));
    QCOMPARE(tool.items(p1.channelList), numbers(8));
    QCOMPARE(tool.items(p1.rangeList), QStringList({"0~10V"}));
    // All eight rows are visible again, with panel 2's values, now shown in panel 1.
    CHECKED(verifyRows(tool, 1, QStringList(8, "0~10V"),
                       {"+01.500", "+02.500", "+03.500", "+04.500", "+05.500", "+06.500", "+07.500", "+08.500"}, 8));
    QVERIFY(tool.messages.isEmpty());
}

// Modules with neither 2 nor 8 channels: their own channel numbers, both ranges, rows only
// for channels 0 to 7, and the rows' visibility left alone.
void ToolTest::otherChannelCounts_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("4 channels") << 4;
    QTest::newRow("9 channels") << 9;
}

void ToolTest::otherChannelCounts() {
    QFETCH(int, channels);
    IsolatedDir dir;
    // The model is TQM-5504AI or TQM-5509AI. The one-entry catalogue written below makes code 0A
    // mean 0~10V for that model only.
    const std::string model = "TQM-550" + std::to_string(channels) + "AI";
    tessaro::test::writeRangeFile("{\"" + model + R"(": {"fwVerOrder": ["1.00"], "rangeInfo": {
        "0A": {"valRangeCode": "0A", "minValue": 0, "maxValue": 10, "unit": "V", "fwVer": "1.00"}}}})");
    tessaro::sim::ModuleConfig config;
    config.name = model;
    config.rangeCodes.assign(channels, "0A");
    config.values.clear();
    QStringList values;
    for (int channel = 0; channel < channels; ++channel) {
        // Values are "+0" plus the channel plus ".125", so channel 8 of the 9-channel module gives
        // "+08.125".
        config.values.push_back("+0" + std::to_string(channel) + ".125");
        values.append(QString::fromStdString(config.values.back()));
    }
    ModuleSimulator module(config, dir.portDir(), "COM1");
    Tool tool;
    CHECKED(tool.show());

    StdoutCapture capture;
    tool.press(QStringLiteral("button3"));
    const QStringList output = lines(capture.finish());

    const PanelNames p = panelNames(1);
    // Counts other than 2 and 8 leave the description empty.
    QCOMPARE(tool.text(p.description), QString());
    QCOMPARE(tool.text(p.count), QStringLiteral("%1 ch").arg(channels));
    QCOMPARE(tool.items(p.channelList), numbers(channels));
    QCOMPARE(tool.list(p.channelList)->currentText(), QStringLiteral("0"));
    QCOMPARE(tool.items(p.rangeList), QStringList({"0~10V", "4~20mA"}));
    // rows is min(channels, 8): 4 for the 4-channel module and 8 for the 9-channel one.
    const int rows = qMin(channels, 8);
    // The visibility argument of 8 checks that all rows stay visible, even with only 4 channels,
    // because visibility is left alone.
    CHECKED(verifyRows(tool, 1, QStringList(rows, "0~10V"), values.mid(0, rows), 8));
    // The range is read once for every channel, including channel 8 of the 9-channel module, but
    // values are read only for the rows that exist.
    QCOMPARE(output.filter(QRegularExpression("^Get range: 0~10V$")).size(), channels);
    QCOMPARE(output.filter(QRegularExpression("^AI value: ")).size(), rows);
    for (const std::string& command : module.received())
        QVERIFY2(command != "#018\r" && command != "#019\r", command.c_str());
}

// ---------------------------------------------------------------------------------------------
// Apply

void ToolTest::applyCurrentRange() {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    tessaro::sim::ModuleConfig config = twoChannelModule();
    const std::string voltage = config.rangeCodes[0];
    const std::string current = config.rangeCodes[1];
    // Both channels start at 0~10V so the Apply has something to change; current keeps the 4~20mA
    // code to be sent.
    config.rangeCodes = {voltage, voltage};
    ModuleSimulator module(config, dir.portDir(), "COM1");
    Tool tool;
    CHECKED(tool.show());
    tool.press(QStringLiteral("button3"));
    const QStringList identity = {tool.text("label65"), tool.text("label66"), tool.text("label67")};

    tool.list(QStringLiteral("comboBox1"))->setCurrentIndex(1);
    tool.list(QStringLiteral("comboBox2"))->setCurrentIndex(1);
    QCOMPARE(tool.list(QStringLiteral("comboBox2"))->currentText(), QStringLiteral("4~20mA"));
    // Clears the Search's traffic so that only the Apply's commands are counted.
    module.clearReceived();
    StdoutCapture capture;
    tool.press(QStringLiteral("button1"));
    const QStringList output = lines(capture.finish());

    QVERIFY(tool.messages.isEmpty());
    const std::vector<std::string> received = module.received();
    // The count must be exactly 1, so a missing send and a repeated send both fail.
    QVERIFY(std::count(received.begin(), received.end(), "$017C1R" + current + "\r") == 1);
    // The simulator's own state confirms the change: channel 1 now holds the 4~20mA code and
    // channel 0 is untouched.
    QCOMPARE(module.rangeCode(1), current);
    QCOMPARE(module.rangeCode(0), voltage);

    CHECKED(verifyCycleHeader(output, 0));
    // After the three header lines come one Set range line and then the whole table read again,
    // with channel 1 now reporting 4~20mA.
    QCOMPARE(output.mid(3), QStringList({"Set range: 4~20mA", "Channel number: 2", "Get range: 0~10V",
                                         "AI value: +01.250, length: 7", "Get range: 4~20mA",
                                         "AI value: +12.500, length: 7"}));
    CHECKED(verifyRows(tool, 1, {"0~10V", "4~20mA"}, {"+01.250", "+12.500"}, 2));
    // Apply leaves the identity labels and the user's choices in both lists as they were.
    QCOMPARE(QStringList({tool.text("label65"), tool.text("label66"), tool.text("label67")}), identity);
    QCOMPARE(tool.list(QStringLiteral("comboBox1"))->currentText(), QStringLiteral("1"));
    QCOMPARE(tool.list(QStringLiteral("comboBox2"))->currentText(), QStringLiteral("4~20mA"));
}

// Apply that sends no range, and still reads the table again afterwards.
void ToolTest::applyWithoutSet_data() {
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<bool>("firstSearchFails");
    QTest::addColumn<int>("channel");  // chosen after a failed search; -1: none
    QTest::addColumn<QString>("line"); // the diagnostic line in place of "Set range: ..."

    const QByteArray example = QByteArray::fromStdString(tessaro::test::exampleCatalogue());
    // A failed first Search leaves the channel list without a selection. Index -1 keeps it that
    // way, so the channel text is empty.
    QTest::newRow("no channel after a failed search")
        << example << true << -1 << R"(^setValRange not called\. Channel "" is not a number$)";
    // The empty range text fills no range: the library refuses the cycle's zeroed record.
    QTest::newRow("no range after a failed search")
        << example << true << 1 << "^setValRange failed\\. Error code: [0-9A-F]+ $";
    // The 4~20mA code is removed from the catalogue, so choosing that range finds no code to send.
    const QString current = catalogueCode("TQM-5502AI", 4, 20, "mA");
    QTest::newRow("range not in the catalogue")
        << catalogueWithout("TQM-5502AI", current) << false << -1 << "^setValRange failed\\. Error code: [0-9A-F]+ $";
}

void ToolTest::applyWithoutSet() {
    QFETCH(QByteArray, catalogue);
    QFETCH(bool, firstSearchFails);
    QFETCH(int, channel);
    QFETCH(QString, line);
    IsolatedDir dir;
    tessaro::test::writeRangeFile(catalogue.toStdString());
    tessaro::sim::ModuleConfig config = twoChannelModule();
    // Both channels use 0~10V, so every table read below reports that range.
    config.rangeCodes = {config.rangeCodes[0], config.rangeCodes[0]};
    ModuleSimulator module(config, dir.portDir(), "COM1");
    Tool tool;
    CHECKED(tool.show());

    // NoReply makes only the first Search fail; the fault is cleared before Apply runs.
    if (firstSearchFails)
        module.setFault(Fault::NoReply);
    tool.press(QStringLiteral("button3"));
    module.setFault(Fault::None);
    if (firstSearchFails) {
        QCOMPARE(tool.list(QStringLiteral("comboBox1"))->currentText(), QString());
        tool.list(QStringLiteral("comboBox1"))->setCurrentIndex(channel);
        QCOMPARE(tool.list(QStringLiteral("comboBox2"))->currentText(), QString());
    } else {
        tool.list(QStringLiteral("comboBox1"))->setCurrentIndex(1);
        tool.list(QStringLiteral("comboBox2"))->setCurrentIndex(1);
    }
    // Apply is enabled even after a failed Search, because Search unlocks the panel either way.
    QVERIFY(tool.button(QStringLiteral("button1"))->isEnabled());

    module.clearReceived();
    StdoutCapture capture;
    tool.press(QStringLiteral("button1"));
    const QStringList output = lines(capture.finish());

    QVERIFY(tool.messages.isEmpty());
    for (const std::string& command : module.received())
        QVERIFY2(command.rfind("$017C", 0) != 0, command.c_str());
    CHECKED(verifyCycleHeader(output, 0));
    // Nine lines: three header lines, the line in place of Set range, then five lines of the table
    // read.
    QVERIFY2(output.size() == 9, qPrintable(output.join('\n')));
    QVERIFY2(QRegularExpression(line).match(output[3]).hasMatch(), qPrintable(output[3]));
    QCOMPARE(output.mid(4), QStringList({"Channel number: 2", "Get range: 0~10V", "AI value: +01.250, length: 7",
                                         "Get range: 0~10V", "AI value: +12.500, length: 7"}));
    // As after any Apply on a 2-channel module: rows read again, rows 2 to 7 hidden.
    CHECKED(verifyRows(tool, 1, {"0~10V", "0~10V"}, {"+01.250", "+12.500"}, 2));
}

// ---------------------------------------------------------------------------------------------
// Refresh

void ToolTest::refreshOutput() {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator module(twoChannelModule(), dir.portDir(), "COM1");
    Tool tool;
    CHECKED(tool.show());
    tool.press(QStringLiteral("button3"));
    const QStringList identity = {tool.text("label65"), tool.text("label66"), tool.text("label67")};

    // The values are changed after the Search, so the Refresh must read them anew; the negative
    // text shows the sign passes through unchanged.
    module.setValue(0, "+03.750");
    module.setValue(1, "-00.125");
    StdoutCapture capture;
    tool.press(QStringLiteral("RefreshBtn1"));
    const QStringList output = lines(capture.finish());

    CHECKED(verifyCycleHeader(output, 0));
    QCOMPARE(output.mid(3), QStringList({"Channel number: 2", "Get range: 0~10V", "AI value: +03.750, length: 7",
                                         "Get range: 4~20mA", "AI value: -00.125, length: 7"}));
    CHECKED(verifyRows(tool, 1, {"0~10V", "4~20mA"}, {"+03.750", "-00.125"}, 2));
    // Refresh rewrites only the table: the identity labels and the channel list keep what the
    // Search set.
    QCOMPARE(QStringList({tool.text("label65"), tool.text("label66"), tool.text("label67")}), identity);
    QCOMPARE(tool.items(QStringLiteral("comboBox1")), QStringList({"0", "1"}));
    QVERIFY(tool.messages.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// A port whose module does not answer: the cycle cannot obtain a device

void ToolTest::silentModule_data() {
    QTest::addColumn<bool>("searchFirst"); // silent from the start, or only after a good Search
    QTest::addColumn<QString>("operation");
    QTest::newRow("search") << false << "button3";
    QTest::newRow("refresh") << true << "RefreshBtn1";
    QTest::newRow("apply") << true << "button1";
}

void ToolTest::silentModule() {
    QFETCH(bool, searchFirst);
    QFETCH(QString, operation);
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator module(twoChannelModule(), dir.portDir(), "COM1");
    Tool tool;
    CHECKED(tool.show());
    if (searchFirst)
        tool.press(QStringLiteral("button3"));

    // The fault is set after the optional good Search, so only the operation under test meets the
    // silent module.
    module.setFault(Fault::NoReply);
    const QStringList before = tool.allLabelTexts();
    StdoutCapture capture;
    tool.press(operation);
    // A cycle without a device writes nothing to standard output, shows no box and changes no
    // label.
    QCOMPARE(capture.finish(), std::string());
    QVERIFY(tool.messages.isEmpty());
    QCOMPARE(tool.allLabelTexts(), before);
    // The panel stays unlocked, whether an earlier Search or this failing one unlocked it.
    QCOMPARE(tool.unlocked(1), QList<bool>({true, true, true, true}));
    // The library is unloaded again even though the cycle obtained no device.
    QVERIFY(!tessaro::test::TessaroLibrary::isResident());
    for (const std::string& command : module.received())
        QVERIFY2(command.rfind("$017C", 0) != 0, command.c_str());
}

// ---------------------------------------------------------------------------------------------

void ToolTest::marshalString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("port name") << "COM3" << QByteArray("COM3");
    QTest::newRow("empty") << "" << QByteArray();
    // The narrow form holds UTF-8 bytes; for example, ü becomes C3 BC.
    QTest::newRow("non-ASCII") << QStringLiteral("K\u00fchl-\u00b5A") << QByteArray("K\xc3\xbchl-\xc2\xb5" "A");
    // The narrow form stops at the embedded zero, while the wide form must keep every character,
    // the zero and "x" included.
    QTest::newRow("embedded zero") << QStringLiteral("COM3") + QChar(0) + QStringLiteral("x") << QByteArray("COM3");
}

void ToolTest::marshalString() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // The targets are pre-filled, so the comparisons show that MarshalString replaces their
    // content instead of appending.
    std::string narrow = "left over";
    Vorlith::MarshalString(text, narrow);
    QCOMPARE(QByteArray::fromStdString(narrow), bytes);
    std::wstring wide = L"left over";
    Vorlith::MarshalString(text, wide);
    QCOMPARE(QString::fromStdWString(wide), text);
}

// The program's --demo-screenshot option, as the README's demo runs it: two modules, Search
// in both panels, a picture of the window, the diagnostic lines on standard output.
void ToolTest::demoScreenshot() {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator two(twoChannelModule(), dir.portDir(), "COM1");
    ModuleSimulator eight(eightChannelModule(), dir.portDir(), "COM2");
    const QString shot = QString::fromStdString(dir.path()) + QStringLiteral("/shot.png");

    QProcess vorlith;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Ahead of the program's RUNPATH: the tests' copy, which reads ./ai_value_range_info.json.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(QStringLiteral(TESSARO_TEST_LIBRARY)).absolutePath());
    // The child runs on the offscreen platform regardless of how this test was started.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vorlith.setProcessEnvironment(environment);
    vorlith.setWorkingDirectory(QString::fromStdString(dir.path()));
    vorlith.start(QStringLiteral(VORLITH_EXECUTABLE), {QStringLiteral("--demo-screenshot"), shot});
    // The child is given up to two minutes to finish.
    QVERIFY(vorlith.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(vorlith.readAllStandardError());
    QCOMPARE(vorlith.exitStatus(), QProcess::NormalExit);
    QVERIFY2(vorlith.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("vorlith message")), qPrintable(errors));

    const QStringList output = lines(vorlith.readAllStandardOutput().toStdString());
    // The 2-channel module on COM1 must report before the 8-channel one on COM2.
    const qsizetype first = output.indexOf(QStringLiteral("Device name: TQM-5502AI, length: 10"));
    const qsizetype second = output.indexOf(QStringLiteral("Device name: TQM-5508AI, length: 10"));
    QVERIFY2(first >= 0 && second > first, qPrintable(output.join('\n')));
    // There are 2 + 8 value lines: one per channel of each module.
    QCOMPARE(output.filter(QRegularExpression("^AI value: ")).size(), 2 + 8);

    const QImage image(shot);
    QCOMPARE(image.size(), QSize(877, 537));
    // Row 2 of each table: empty in panel 1 (hidden, 2 channels), drawn in panel 2.
    auto inked = [&image](int left) {
        // Row 2 of a table: the group box's x (84 or 530) plus the cell inset of 14, and y = group
        // top 249 + row offset 70, 220 pixels wide and 19 tall.
        const QRect row(left + 14, 249 + 70, 220, 19);
        // The row's top-left pixel stands for the background, and every pixel that differs from it
        // counts as ink.
        const QRgb background = image.pixel(row.topLeft());
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                count += image.pixel(x, y) != background;
        return count;
    };
    QCOMPARE(inked(84), 0);
    QVERIFY(inked(530) > 50);
}

// Standard output is a pipe: every line of an operation is in the pipe when the operation ends,
// printf and stream lines in the order written. The program is killed while it writes its
// screenshot into a FIFO, after both Searches: nothing may be left waiting in a buffer.
void ToolTest::outputThroughPipe() {
    IsolatedDir dir;
    // Channel 1 reads 4~20mA, which this catalogue lacks: each Search ends with a printf line.
    tessaro::test::writeRangeFile(
        catalogueWithout("TQM-5502AI", catalogueCode("TQM-5502AI", 4, 20, "mA")).toStdString());
    ModuleSimulator module(twoChannelModule(), dir.portDir(), "COM1");
    const std::string fifo = dir.path() + "/shot.png";
    // A FIFO at the screenshot path makes the program's picture write go into a pipe this test
    // controls.
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    // Open before the program, so its open goes through; one page of room makes its write wait.
    const int picture = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(picture >= 0);
    fcntl(picture, F_SETPIPE_SZ, 4096);

    QProcess vorlith;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(QStringLiteral(TESSARO_TEST_LIBRARY)).absolutePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vorlith.setProcessEnvironment(environment);
    vorlith.setWorkingDirectory(QString::fromStdString(dir.path()));
    vorlith.start(QStringLiteral(VORLITH_EXECUTABLE), {QStringLiteral("--demo-screenshot"), QString::fromStdString(fifo)});
    QVERIFY(vorlith.waitForStarted());

    // The picture starts to arrive once both Searches have ended.
    bool pictureStarted = false;
    // Polls once per second for up to 120 seconds, stopping early if the program exits or the FIFO
    // becomes readable.
    for (int second = 0; second < 120 && !pictureStarted; ++second) {
        if (vorlith.waitForFinished(1000))
            break;
        pollfd ready{picture, POLLIN, 0};
        // A readable FIFO means the program has begun writing the picture.
        pictureStarted = poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
    }
    // The program is killed while it is blocked on the picture; every Search line must already be
    // in the standard output pipe.
    vorlith.kill();
    vorlith.waitForFinished();
    close(picture);
    QVERIFY2(pictureStarted, qPrintable(QString::fromLocal8Bit(vorlith.readAllStandardError())));

    const QStringList output = lines(vorlith.readAllStandardOutput().toStdString());
    const QStringList search = {"Device name: TQM-5502AI, length: 10", "F/W version: 1.00, length: 4",
                                "Channel number: 2", "Get range: 0~10V", "AI value: +01.250, length: 7"};
    const QRegularExpression rangeFailed(QStringLiteral("^getValRange failed\\. Error code: [0-9A-F]+ $"));
    // Two cycles of nine lines each: three header lines, five Search lines and the failed range
    // read.
    QVERIFY2(output.size() == 2 * 9, qPrintable(output.join('\n')));
    // Both panels start on COM1, so both Searches meet the same 2-channel module.
    for (int at : {0, 9}) {
        CHECKED(verifyCycleHeader(output, at));
        QCOMPARE(output.mid(at + 3, 5), search);
        // Channel 1 reads 4~20mA, which this catalogue lacks, so its range read fails and the
        // cycle ends.
        QVERIFY2(rangeFailed.match(output[at + 8]).hasMatch(), qPrintable(output[at + 8]));
    }
}

// Clicks given while an operation runs wait in the window's queue. Once it ends they are
// dropped: three clicks on Search run no further Search, and a click on Refresh, disabled
// while the Search ran, runs no Refresh afterwards.
void ToolTest::inputDuringOperation() {
    IsolatedDir dir;
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    ModuleSimulator module(twoChannelModule(), dir.portDir(), "COM1");
    Tool tool;
    CHECKED(tool.show());
    // Refresh is disabled before the Search, so its queued click lands on a disabled button.
    QVERIFY(!tool.button(QStringLiteral("RefreshBtn1"))->isEnabled());

    // Queued on the window as the window system hands them over, at each button's centre.
    QWindow* window = tool.form.windowHandle();
    // Posting to the QWindow instead of the button sends the clicks through the window's input
    // path; posted events wait until the event loop runs.
    auto queueClick = [&](const QString& buttonName) {
        const QPushButton* button = tool.button(buttonName);
        // The position is in form coordinates, which for a top-level widget match its window's
        // coordinates.
        const QPointF local = button->mapTo(&tool.form, QPointF(button->rect().center()));
        const QPointF global = tool.form.mapToGlobal(local);
        // The press carries the left button as held; the release below carries no button held.
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    };
    for (int click = 0; click < 3; ++click)
        queueClick(QStringLiteral("button3"));
    queueClick(QStringLiteral("RefreshBtn1"));

    StdoutCapture capture;
    // press runs the Search to its end; the four queued clicks are delivered only afterwards, by
    // processEvents.
    tool.press(QStringLiteral("button3"));
    QCoreApplication::processEvents(); // the event loop's turn after the click
    const QString header = QStringLiteral("========== AI information 0 ==========");
    // A single AI information header shows that none of the queued clicks started another cycle.
    QCOMPARE(lines(capture.finish()).count(header), 1);
    // The busy pointer is gone once the Search and the queued events are done.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Clicks given after the operation work as ever.
    StdoutCapture refresh;
    tool.press(QStringLiteral("RefreshBtn1"));
    // A click given after the operation ends runs one full Refresh cycle.
    QCOMPARE(lines(refresh.finish()).count(header), 1);
}

// Cells are greyed until the operation under way has read them; the identity labels are greyed
// after a Search that did not acquire the module. The texts stay as the operations left them.
void ToolTest::staleTexts() {
    IsolatedDir dir;
    // Channel 1 reads 4~20mA: unknown to this catalogue, so its range cannot be read.
    const QByteArray withoutCurrent = catalogueWithout("TQM-5502AI", catalogueCode("TQM-5502AI", 4, 20, "mA"));
    tessaro::test::writeRangeFile(withoutCurrent.toStdString());
    ModuleSimulator module(twoChannelModule(), dir.portDir(), "COM1");
    linkFakePort(dir, "COM2"); // not a terminal: no module can be acquired there
    Tool tool;
    CHECKED(tool.show());
    const PanelNames p = panelNames(1);
    const QStringList unread(8, QStringLiteral("--"));
    // Before any read, every cell is greyed.
    QCOMPARE(enabledCells(tool, 1), unread);
    QCOMPARE(enabledIdentity(tool, 1), QList<bool>({true, true, true})); // "None" claims nothing

    tool.press(p.search);
    QCOMPARE(enabledIdentity(tool, 1), QList<bool>({true, true, true}));
    // The Search reads row 0 fully, but channel 1's range read fails, so row 1 stays greyed along
    // with the rows that do not exist.
    QCOMPARE(enabledCells(tool, 1), QStringList({"RV", "--", "--", "--", "--", "--", "--", "--"}));

    // With the full catalogue back, the next cycle reads row 1 too.
    tessaro::test::writeRangeFile(tessaro::test::exampleCatalogue());
    tool.press(p.refresh);
    QCOMPARE(enabledCells(tool, 1), QStringList({"RV", "RV", "--", "--", "--", "--", "--", "--"}));

    // Apply reads the table again: a failed read greys its row once more.
    tessaro::test::writeRangeFile(withoutCurrent.toStdString());
    tool.press(p.apply);
    QCOMPARE(enabledCells(tool, 1), QStringList({"RV", "--", "--", "--", "--", "--", "--", "--"}));
    QCOMPARE(enabledIdentity(tool, 1), QList<bool>({true, true, true}));

    // A Search on a port without a module: the texts stay, greyed.
    const QStringList shown = tool.allLabelTexts();
    // Index 1 is COM2, the link to /dev/null.
    tool.list(p.port)->setCurrentIndex(1);
    tool.press(p.search);
    QCOMPARE(tool.allLabelTexts(), shown);
    QCOMPARE(tool.text(p.description), QStringLiteral("2 x Analog Input Interface"));
    // After the failed Search, the identity texts are kept but greyed, and every cell is greyed.
    QCOMPARE(enabledIdentity(tool, 1), QList<bool>({false, false, false}));
    QCOMPARE(enabledCells(tool, 1), unread);
    QCOMPARE(enabledCells(tool, 2), unread); // the other panel is not touched
    QCOMPARE(enabledIdentity(tool, 2), QList<bool>({true, true, true}));
}

// The window is designed for a 6 x 12 pixel character cell and scales with the application
// font: every button and combo box still holds its text.
void ToolTest::fontScaling_data() {
    QTest::addColumn<qreal>("factor");
    QTest::newRow("design font") << 1.0;
    QTest::newRow("1.5 times") << 1.5;
}

void ToolTest::fontScaling() {
    QFETCH(qreal, factor);
    IsolatedDir dir;
    linkFakePort(dir, "COM1");
    linkFakePort(dir, "COM10");
    const QFont original = QApplication::font();
    QFont font = original;
    // For example, a factor of 1.5 scales the application font to one and a half times its size.
    font.setPointSizeF(font.pointSizeF() * factor);
    QApplication::setFont(font);
    // The destructor puts the original application font back on every exit from this function,
    // including a CHECKED return or a failed comparison.
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{original};

    Tool tool;
    CHECKED(tool.show());
    // The window scales with the font: at 1.5 it is 1316 by 806, since 877 × 1.5 = 1315.5 and 537
    // × 1.5 = 805.5 both round up.
    QCOMPARE(tool.form.size(), QSize(qRound(877 * factor), qRound(537 * factor)));
    // label2 moves as well: 465 × 1.5 = 697.5 rounds to 698, and 18 × 1.5 = 27.
    QCOMPARE(tool.label(QStringLiteral("label2"))->pos(), QPoint(qRound(465 * factor), qRound(18 * factor)));

    for (QPushButton* button : tool.form.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The room the style leaves for the text inside the button's frame.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        QVERIFY2(metrics.horizontalAdvance(button->text()) <= room.width() && metrics.height() <= room.height(),
                 qPrintable(QStringLiteral("%1: %2x%3").arg(button->objectName()).arg(room.width()).arg(room.height())));
    }
    for (QComboBox* box : tool.form.findChildren<QComboBox*>()) {
        // Every combo box must have items for the widest-text check to mean anything; the port
        // lists hold COM1 and COM10 from the links above.
        QVERIFY(box->count() > 0);
        QStyleOptionComboBox option;
        option.initFrom(box);
        // The text area of the closed combo box, without its frame and arrow.
        const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const QFontMetrics metrics(box->font());
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest = qMax(widest, metrics.horizontalAdvance(box->itemText(i)));
        QVERIFY2(widest <= room.width() && metrics.height() <= room.height(),
                 qPrintable(QStringLiteral("%1: %2x%3").arg(box->objectName()).arg(room.width()).arg(room.height())));
    }
}

// The table the Win32 window is built from describes this window: same controls, parents,
// places, sizes, texts, entries and tab indexes.
void ToolTest::sharedLayoutTable() {
    IsolatedDir dir;
    Tool tool;
    // The form is compared without being shown, so only construction-time properties are checked.
    const std::vector<Vorlith::ControlLayout>& table = Vorlith::windowLayout();
    QCOMPARE(tool.form.size(), QSize(Vorlith::windowWidth, Vorlith::windowHeight));
    QCOMPARE(tool.form.windowTitle(), QString::fromLatin1(Vorlith::windowCaption));
    int controls = 0;
    for (QWidget* widget : tool.form.findChildren<QWidget*>())
        controls += widget->property("tabIndex").isValid();
    QCOMPARE(controls, int(table.size()));
    for (const Vorlith::ControlLayout& layout : table) {
        const QString name = QString::fromStdString(layout.name);
        QWidget* widget = tool.form.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        // An empty parent in the table means the top-level window.
        QCOMPARE(widget->parentWidget()->objectName(),
                 layout.parent.empty() ? QStringLiteral("Form1") : QString::fromStdString(layout.parent));
        QCOMPARE(widget->property("tabIndex").toInt(), layout.tabIndex);
        // Positions are compared for every kind, but sizes only for buttons, combo boxes and group
        // boxes, because labels size themselves to their text.
        QCOMPARE(widget->pos(), QPoint(layout.x, layout.y));
        QStringList items;
        for (const std::string& item : layout.items)
            items.append(QString::fromStdString(item));
        const QString text = QString::fromStdString(layout.text);
        using Kind = Vorlith::ControlLayout::Kind;
        switch (layout.kind) {
        case Kind::Label:
            QVERIFY(qobject_cast<QLabel*>(widget));
            QCOMPARE(qobject_cast<QLabel*>(widget)->text(), text);
            break;
        case Kind::Button:
            QVERIFY(qobject_cast<QPushButton*>(widget));
            QCOMPARE(qobject_cast<QPushButton*>(widget)->text(), text);
            QCOMPARE(widget->size(), QSize(layout.width, layout.height));
            break;
        case Kind::ComboBox:
            QVERIFY(qobject_cast<QComboBox*>(widget));
            QCOMPARE(tool.items(name), items);
            QCOMPARE(widget->size(), QSize(layout.width, layout.height));
            break;
        case Kind::GroupBox:
            QVERIFY(qobject_cast<QGroupBox*>(widget));
            QCOMPARE(widget->size(), QSize(layout.width, layout.height));
            break;
        }
    }
}

int main(int argc, char* argv[]) {
    // Defaults to the offscreen platform unless the caller chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Vorlith::applyToolStyle();
    // The tool's diagnostic lines are captured from standard output: keep the test log apart.
    QStringList arguments = QApplication::arguments();
    // Adds the log option only when the caller gave none; "/dev/stderr,txt" sends the plain-text
    // log to standard error.
    if (!arguments.contains(QLatin1String("-o")))
        arguments << QStringLiteral("-o") << QStringLiteral("/dev/stderr,txt");
    ToolTest test;
    return QTest::qExec(&test, arguments);
}

#include "tool_test.moc"
