// The Qt side of View: finds the window's controls by their object names and converts between
// window text (QString) and the presenter's 8-bit text. It holds no behaviour of its own.
#pragma once

#include "view.h"

#include <QLabel>
#include <QString>

#include <functional>
#include <string>
#include <unordered_map>

namespace Vorlith {

// A label that sizes itself to its text whenever the text changes.
class Label : public QLabel {
public:
    using QLabel::QLabel;
    void setText(const QString& text) {
        QLabel::setText(text);
        adjustSize();
    }
};

class QtView final : public View {
public:
    // window: the parent of every control; showMessage shows a message box's text.
    QtView(QWidget& window, std::function<void(const QString& text)> showMessage);

    void setText(const std::string& control, const std::string& text) override;
    void setVisible(const std::string& control, bool visible) override;
    void setEnabled(const std::string& control, bool enabled) override;
    void setItems(const std::string& control, const std::vector<std::string>& items, int selected) override;
    std::string currentText(const std::string& control) const override;
    void showMessage(const std::string& text) override;
    void beginOperation() override;
    void endOperation() override;

private:
    template <typename T> T* find(const std::string& control) const;

    std::unordered_map<std::string, QWidget*> controls_;
    std::function<void(const QString& text)> showMessage_;
};

} // namespace Vorlith
