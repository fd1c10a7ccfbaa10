// Everything Vorlith does, apart from drawing: the start-up check and port lists, the three
// operations (Search, Apply, Refresh) with their device cycles and diagnostic lines, the panel
// lock and the row rules. It runs on the window's thread and drives the window through View;
// the window calls the handler that matches each event. Plain C++: no toolkit, no system header.
#pragma once

#include "device_cycle.h"
#include "panel_controls.h"
#include "view.h"

#include <string>

namespace Vorlith {

class Presenter {
public:
    // libraryName: the file the start-up check and every operation load, e.g. libTessaro.so.1.
    Presenter(View& view, std::string libraryName);

    // The window's load event: library check, port lists, both panels waiting for a Search.
    void load();
    // A new selection in the panel's port list (btnIndex 1 or 2): the panel waits for a Search.
    void portSelected(int btnIndex);
    void search(int btnIndex);
    void apply(int btnIndex);
    void refresh(int btnIndex);

private:
    void AICheck();
    void AISearch(const PanelControls& p);
    void AISetValue(const PanelControls& p);
    void AIGetValue(const PanelControls& p);

    // Shared by the three operations.
    void runOperation(const std::function<void()>& operation);
    void runCycle(int lookUpLine, const PanelControls& p, const std::function<void(DeviceCycle&)>& steps);
    void refreshChannels(const PanelControls& p, DeviceCycle& cycle, int count);
    void applyRowVisibility(const PanelControls& p, int count);
    void fillRangeBox(const PanelControls& p, int count);
    void setPanelControlsEnabled(const PanelControls& p, bool enabled);
    void markUnread(const PanelControls& p, bool identity);
    void setRead(const std::string& control, const std::string& text);

    View& view_;
    std::string libraryName_;
    ShowMessage showMessage_;
};

} // namespace Vorlith
