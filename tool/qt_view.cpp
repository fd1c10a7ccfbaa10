/*
 * Serves View on a Qt window: the constructor indexes every descendant widget by its object name,
 * and each call looks its control up by that name and casts it to the widget kind it needs. Text
 * going to a widget passes through UnmarshalString, and text read back goes through MarshalString.
 * beginOperation and endOperation bracket an operation with a wait cursor. endOperation first
 * drains the event queue under a filter that eats user input.
 */
#include "qt_view.h"

#include "marshal.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace Vorlith {

namespace {

// Swallows user input while it is installed on the application.
class InputSink : public QObject {
public:
    // Returning true consumes the event; paint, timer and every other kind pass through, so the
    // window still redraws while the queue drains.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

QtView::QtView(QWidget& window, std::function<void(const QString& text)> showMessage)
    : showMessage_(std::move(showMessage)) {
    for (QWidget* widget : window.findChildren<QWidget*>())
        controls_[widget->objectName().toStdString()] = widget;
}

template <typename T> T* QtView::find(const std::string& control) const {
    const auto found = controls_.find(control);
    // A widget of another kind gives a null cast and ends the program just as a missing name does;
    // setText needs a Label, so a plain QLabel fails here.
    T* widget = found == controls_.end() ? nullptr : dynamic_cast<T*>(found->second);
    if (!widget)
        qFatal("Vorlith: no control %s of the kind asked for", control.c_str());
    return widget;
}

void QtView::setText(const std::string& control, const std::string& text) {
    find<Label>(control)->setText(UnmarshalString(text.c_str()));
}

void QtView::setVisible(const std::string& control, bool visible) { find<QWidget>(control)->setVisible(visible); }

void QtView::setEnabled(const std::string& control, bool enabled) { find<QWidget>(control)->setEnabled(enabled); }

void QtView::setItems(const std::string& control, const std::vector<std::string>& items, int selected) {
    auto* box = find<QComboBox>(control);
    // The blocker keeps clear, addItem and setCurrentIndex from emitting the box's signals until
    // it leaves scope; a selected of -1 leaves no entry selected.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const std::string& item : items)
        box->addItem(UnmarshalString(item.c_str()));
    box->setCurrentIndex(selected);
}

std::string QtView::currentText(const std::string& control) const {
    std::string text;
    MarshalString(find<QComboBox>(control)->currentText(), text);
    return text;
}

void QtView::showMessage(const std::string& text) { showMessage_(UnmarshalString(text.c_str())); }

void QtView::beginOperation() { QApplication::setOverrideCursor(Qt::WaitCursor); }

// Clicks and keys that arrived while the operation ran were meant for a window that could not
// take them: they are dropped, not replayed.
void QtView::endOperation() {
    InputSink sink;
    qApp->installEventFilter(&sink);
    // The sink lives on the stack, so it must be removed before it goes out of scope, and the
    // cursor is restored only after the queue is drained.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&sink);
    QApplication::restoreOverrideCursor();
}

} // namespace Vorlith
