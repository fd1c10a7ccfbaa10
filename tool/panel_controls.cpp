/*
 * Builds, once, the object names of each panel's controls for the presenter to address, matching
 * the names form1_layout.cpp gives them; panelControls returns panel 1's set for btnIndex 1 and
 * panel 2's for any other value.
 */
#include "panel_controls.h"

namespace Vorlith {

namespace {

std::string label(int number) { return "label" + std::to_string(number); }

PanelControls makePanel(int btnIndex) {
    PanelControls p;
    if (btnIndex == 1) {
        p = {"comboBox5", "button3", "label65", "label66", "label67", "comboBox1", "comboBox2", "button1", "RefreshBtn1",
             {}, {}, {}};
        for (int row = 0; row < rowCount; ++row) {
            p.number[row] = label(12 + row);
            p.value[row] = label(22 + row);
            p.range[row] = label(30 + row);
        }
    } else {
        // Panel 2's label numbers run downwards.
        p = {"comboBox6", "button4", "label68", "label69", "label70", "comboBox4", "comboBox3", "button2", "RefreshBtn2",
             {}, {}, {}};
        for (int row = 0; row < rowCount; ++row) {
            // Row 2 of panel 2 gives label59, label51 and label43.
            p.number[row] = label(61 - row);
            p.value[row] = label(53 - row);
            p.range[row] = label(45 - row);
        }
    }
    return p;
}

} // namespace

const PanelControls& panelControls(int btnIndex) {
    // Built on the first call only; the returned reference stays valid for the rest of the
    // program.
    static const PanelControls panels[2] = {makePanel(1), makePanel(2)};
    return panels[btnIndex == 1 ? 0 : 1];
}

} // namespace Vorlith
