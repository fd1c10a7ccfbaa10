#include "presenter.h"

#include "library_loader.h"
#include "os/platform.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <vector>

namespace Vorlith {

namespace {

// Line numbers in the look-up failure message, one per operation.
constexpr int searchLookUpLine = 637;
constexpr int applyLookUpLine = 1153;
constexpr int refreshLookUpLine = 1521;

const char* const twoChannelModel = "TQM-5502AI";
const char* const eightChannelModel = "TQM-5508AI";
const char* const voltageRange = "0~10V";
const char* const currentRange = "4~20mA";

// unitText need not be terminated when the library fills all eight bytes.
std::string unitOf(const _AI_VALRANGE_INFO_& range) {
    const char* end = std::find(std::begin(range.unitText), std::end(range.unitText), '\0');
    return std::string(range.unitText, end);
}

std::string rangeText(const _AI_VALRANGE_INFO_& range) {
    return std::to_string(range.minimum) + "~" + std::to_string(range.maximum) + unitOf(range);
}

// The channel count with its diagnostic line; false ends the operation's own steps.
bool readChannelCount(DeviceCycle& cycle, int32_t* count) {
    cycle.status = cycle.device()->getChannelNum(count);
    if (cycle.status != EAPI_STATUS_SUCCESS) {
        std::printf("getChannelNum failed. Error code: %X \n", cycle.status);
        return false;
    }
    std::cout << "Channel number: " << *count << std::endl;
    return true;
}

// A channel list entry as a decimal number; false for the empty text of a list without selection.
bool parseChannel(const std::string& text, int* channel) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *channel, 10);
    return !text.empty() && error == std::errc() && stop == end;
}

// The view's busy state for as long as it lives: an operation that throws (a message box that
// cannot be shown, memory running out) still gives the window back its pointer and input.
class BusyView {
public:
    explicit BusyView(View& view) : view_(view) { view_.beginOperation(); }
    ~BusyView() { view_.endOperation(); }
    BusyView(const BusyView&) = delete;
    BusyView& operator=(const BusyView&) = delete;

private:
    View& view_;
};

} // namespace

Presenter::Presenter(View& view, std::string libraryName)
    : view_(view), libraryName_(std::move(libraryName)),
      showMessage_([this](const std::string& text) { view_.showMessage(text); }) {}

void Presenter::load() { AICheck(); }

void Presenter::portSelected(int btnIndex) { setPanelControlsEnabled(panelControls(btnIndex), false); }

// Search unlocks the panel whatever it found, so a failed search can be followed by Apply.
void Presenter::search(int btnIndex) {
    const PanelControls& p = panelControls(btnIndex);
    runOperation([&] {
        AISearch(p);
        setPanelControlsEnabled(p, true);
    });
}

void Presenter::apply(int btnIndex) {
    runOperation([&] { AISetValue(panelControls(btnIndex)); });
}

void Presenter::refresh(int btnIndex) {
    runOperation([&] { AIGetValue(panelControls(btnIndex)); });
}

void Presenter::runOperation(const std::function<void()>& operation) {
    const BusyView busy(view_);
    operation();
}

void Presenter::runCycle(int lookUpLine, const PanelControls& p, const std::function<void(DeviceCycle&)>& steps) {
    runDeviceCycle(libraryName_, showMessage_, lookUpLine, view_.currentText(p.port), steps);
}

void Presenter::setPanelControlsEnabled(const PanelControls& p, bool enabled) {
    view_.setEnabled(p.channelList, enabled);
    view_.setEnabled(p.rangeList, enabled);
    view_.setEnabled(p.apply, enabled);
    view_.setEnabled(p.refresh, enabled);
}

// Greys what an operation is about to read; each text is enabled again once read from the
// module, so a text left from an earlier module or a failed read never looks current.
void Presenter::markUnread(const PanelControls& p, bool identity) {
    if (identity) {
        view_.setEnabled(p.description, false);
        view_.setEnabled(p.count, false);
        view_.setEnabled(p.firmware, false);
    }
    for (int row = 0; row < rowCount; ++row) {
        view_.setEnabled(p.value[row], false);
        view_.setEnabled(p.range[row], false);
    }
}

void Presenter::setRead(const std::string& control, const std::string& text) {
    view_.setText(control, text);
    view_.setEnabled(control, true);
}

void Presenter::AICheck() {
    // Only a presence check: the library is loaded again by every operation.
    tessaro::client::LoadFailure failure;
    if (!tessaro::client::LoadedLibrary(libraryName_, failure).loaded())
        reportLoadFailure(showMessage_, failure.code, failure.text);

    os::PortListing ports = os::listSerialPorts();
    if (ports.failed)
        std::cout << ports.failure << std::endl;
    else if (ports.names.empty())
        std::cout << "No serial port found in " << ports.source << std::endl;
    // As text: COM10 comes before COM2.
    std::sort(ports.names.begin(), ports.names.end());

    // Both lists get the first port, then both panels wait for a Search, list 5 before list 6.
    // With no port there is nothing to select, and the panels are locked all the same.
    const int first = ports.names.empty() ? -1 : 0;
    view_.setItems(panelControls(1).port, ports.names, first);
    view_.setItems(panelControls(2).port, ports.names, first);
    portSelected(1);
    portSelected(2);

    // The tables' first texts are placeholders, not readings.
    markUnread(panelControls(1), false);
    markUnread(panelControls(2), false);
    flushDiagnostics();
}

void Presenter::AISearch(const PanelControls& p) {
    markUnread(p, true);
    runCycle(searchLookUpLine, p, [&](DeviceCycle& cycle) {
        EApiCommon::IatAI* device = cycle.device();

        cycle.resetLength();
        cycle.status = device->getDevName(cycle.text, &cycle.length);
        if (cycle.status == EAPI_STATUS_SUCCESS) {
            std::cout << "Device name: " << cycle.text << ", length: " << cycle.length << std::endl;
            // Exact bytes: case, blanks and extra characters all make an unknown module.
            std::string description;
            if (std::strcmp(cycle.text, twoChannelModel) == 0)
                description = "2 x Analog Input Interface";
            else if (std::strcmp(cycle.text, eightChannelModel) == 0)
                description = "8 x Analog Input Interface";
            setRead(p.description, description);
        } else {
            std::printf("getDevName failed. Error code: %X \n", cycle.status);
        }

        cycle.resetLength();
        cycle.status = device->getFwVersion(cycle.text, &cycle.length);
        if (cycle.status == EAPI_STATUS_SUCCESS) {
            std::cout << "F/W version: " << cycle.text << ", length: " << cycle.length << std::endl;
            setRead(p.firmware, cycle.text);
        } else {
            std::printf("getFwVersion failed. Error code: %X \n", cycle.status);
        }

        int32_t count = 0;
        if (!readChannelCount(cycle, &count))
            return;
        setRead(p.count, std::to_string(count) + " ch");
        fillRangeBox(p, count);
        refreshChannels(p, cycle, count);
        applyRowVisibility(p, count);
    });
}

// The channels and ranges Apply can offer. A 2-channel module takes both ranges, an
// 8-channel one only 0~10V. Any other count (the library allows 0 to 9) gets its own channel
// numbers and both ranges: the range file, not the tool, decides what such a module accepts.
void Presenter::fillRangeBox(const PanelControls& p, int count) {
    std::vector<std::string> channels;
    for (int channel = 0; channel < count; ++channel)
        channels.push_back(std::to_string(channel));
    const std::vector<std::string> ranges =
        count == 8 ? std::vector<std::string>{voltageRange} : std::vector<std::string>{voltageRange, currentRange};
    view_.setItems(p.channelList, channels, channels.empty() ? -1 : 0);
    view_.setItems(p.rangeList, ranges, 0);
}

void Presenter::AISetValue(const PanelControls& p) {
    markUnread(p, false);
    runCycle(applyLookUpLine, p, [&](DeviceCycle& cycle) {
        EApiCommon::IatAI* device = cycle.device();

        // "V" is tested first. A text with neither (no range selected) leaves the cycle's
        // zeroed record, which no catalogue range matches.
        const std::string rangeChoice = view_.currentText(p.rangeList);
        if (rangeChoice.find('V') != std::string::npos) {
            cycle.range.minimum = 0;
            cycle.range.maximum = 10;
            std::snprintf(cycle.range.unitText, sizeof cycle.range.unitText, "%s", "V");
        } else if (rangeChoice.find("mA") != std::string::npos) {
            cycle.range.minimum = 4;
            cycle.range.maximum = 20;
            std::snprintf(cycle.range.unitText, sizeof cycle.range.unitText, "%s", "mA");
        }
        std::memset(cycle.range.codeText, 0, sizeof cycle.range.codeText);

        // After a failed first Search the channel list has no selection and its text is
        // empty: nothing is set, but the table is still read again as after a failed set.
        const std::string channelText = view_.currentText(p.channelList);
        int channel = 0;
        if (!parseChannel(channelText, &channel)) {
            std::cout << "setValRange not called. Channel \"" << channelText << "\" is not a number" << std::endl;
        } else {
            cycle.status = device->setValRange(&cycle.range, channel);
            if (cycle.status == EAPI_STATUS_SUCCESS)
                std::cout << "Set range: " << rangeText(cycle.range) << std::endl;
            else
                std::printf("setValRange failed. Error code: %X \n", cycle.status);
        }

        int32_t count = 0;
        if (!readChannelCount(cycle, &count))
            return;
        refreshChannels(p, cycle, count);
        applyRowVisibility(p, count);
    });
}

void Presenter::AIGetValue(const PanelControls& p) {
    markUnread(p, false);
    runCycle(refreshLookUpLine, p, [&](DeviceCycle& cycle) {
        int32_t count = 0;
        if (!readChannelCount(cycle, &count))
            return;
        // Rows stay hidden or shown as the last Search or Apply left them.
        refreshChannels(p, cycle, count);
    });
}

// Every channel's range, and for channels that have a row, its value. A channel whose range
// cannot be read keeps its whole row, value included.
void Presenter::refreshChannels(const PanelControls& p, DeviceCycle& cycle, int count) {
    EApiCommon::IatAI* device = cycle.device();
    for (int channel = 0; channel < count; ++channel) {
        cycle.status = device->getValRange(&cycle.range, channel);
        if (cycle.status != EAPI_STATUS_SUCCESS) {
            std::printf("getValRange failed. Error code: %X \n", cycle.status);
            continue;
        }
        std::cout << "Get range: " << rangeText(cycle.range) << std::endl;
        if (channel >= rowCount)
            continue; // no row to show it in, so its value is not read either

        setRead(p.range[channel], rangeText(cycle.range));
        cycle.resetLength();
        cycle.status = device->getValue(cycle.text, &cycle.length, channel);
        if (cycle.status == EAPI_STATUS_SUCCESS) {
            std::cout << "AI value: " << cycle.text << ", length: " << cycle.length << std::endl;
            setRead(p.value[channel], cycle.text);
        } else {
            std::printf("getValue failed. Error code: %X \n", cycle.status);
        }
    }
}

// Rows 0 and 1 always show. 2 channels hide rows 2 to 7, 8 show them; any other count leaves
// them as they are.
void Presenter::applyRowVisibility(const PanelControls& p, int count) {
    if (count != 2 && count != 8)
        return;
    for (int row = 2; row < rowCount; ++row) {
        view_.setVisible(p.number[row], count == 8);
        view_.setVisible(p.value[row], count == 8);
        view_.setVisible(p.range[row], count == 8);
    }
}

} // namespace Vorlith
