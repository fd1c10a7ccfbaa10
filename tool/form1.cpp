// Start-up and the handlers. Everything runs on the window's thread, synchronously: the window
// takes no input until an operation, serial exchanges and all, ends, and input given meanwhile
// is dropped (QtView). What each handler does is the presenter's.
#include "form1.h"

#include <QApplication>
#include <QMessageBox>
#include <QShowEvent>
#include <QStyleFactory>

namespace Vorlith {

namespace {

// An application-wide pointer for as long as this lives.
class OverrideCursor {
public:
    explicit OverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
    OverrideCursor(const OverrideCursor&) = delete;
    OverrideCursor& operator=(const OverrideCursor&) = delete;
};

void showMessageBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // The box waits for the user, so it shows the normal pointer even inside an operation.
    const OverrideCursor normal(Qt::ArrowCursor);
    box.exec();
}

} // namespace

void applyToolStyle() {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}

Form1::Form1(ToolServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    if (!services_.showMessage)
        services_.showMessage = [this](const QString& text) { showMessageBox(this, text); };
    InitializeComponent();
    view_ = std::make_unique<QtView>(*this, services_.showMessage);
    presenter_ = std::make_unique<Presenter>(*view_, services_.libraryName);
}

Form1::~Form1() = default;

// The window's load event: once, before the window first appears.
void Form1::showEvent(QShowEvent* event) {
    if (!loaded_ && !event->spontaneous()) {
        loaded_ = true;
        Form1_Load();
    }
    QWidget::showEvent(event);
}

void Form1::Form1_Load() { presenter_->load(); }
void Form1::comboBox5_SelectedIndexChanged() { presenter_->portSelected(1); }
void Form1::comboBox6_SelectedIndexChanged() { presenter_->portSelected(2); }
void Form1::button3_Click() { presenter_->search(1); }
void Form1::button4_Click() { presenter_->search(2); }
void Form1::button1_Click() { presenter_->apply(1); }
void Form1::button2_Click() { presenter_->apply(2); }
void Form1::RefreshBtn1_Click() { presenter_->refresh(1); }
void Form1::RefreshBtn2_Click() { presenter_->refresh(2); }

} // namespace Vorlith
