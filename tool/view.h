// What the presenter needs from a window: controls addressed by their control names ("label65",
// "comboBox5", "button1"), and a way to show a message box. Every text that crosses this
// interface is in the system's 8-bit encoding, the encoding the library reads and writes; each
// view converts to and from its own window text.
#pragma once

#include <string>
#include <vector>

namespace Vorlith {

class View {
public:
    virtual ~View() = default;

    // A label's text; the label sizes itself to it.
    virtual void setText(const std::string& control, const std::string& text) = 0;
    virtual void setVisible(const std::string& control, bool visible) = 0;
    virtual void setEnabled(const std::string& control, bool enabled) = 0;
    // Replaces a combo box's entries and selects entry `selected` (-1: none). The box's
    // selection handler does not run: the presenter calls its own handlers.
    virtual void setItems(const std::string& control, const std::vector<std::string>& items, int selected) = 0;
    // The text of a combo box's selected entry; empty when none is selected.
    virtual std::string currentText(const std::string& control) const = 0;
    // A modal box with the text and an OK button; returns once the user has closed it.
    virtual void showMessage(const std::string& text) = 0;

    // An operation runs between these two calls, synchronously: the view shows that it is busy
    // and drops the input given meanwhile rather than acting on it afterwards.
    virtual void beginOperation() = 0;
    virtual void endOperation() = 0;
};

} // namespace Vorlith
