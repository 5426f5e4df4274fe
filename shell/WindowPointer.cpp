#include "shell/WindowPointer.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
const char* const kHoverKind = "calvantaHoverKind";
}

WindowPointer::WindowPointer(QWidget* window) : QObject(window), window_(window) {
    Apply();
}

void WindowPointer::SetPointer(PointerKind kind) {
    kind_ = kind;
    Apply();
}

void WindowPointer::SetCustomCursor(std::optional<QCursor> cursor) {
    custom_ = std::move(cursor);
    Apply();
}

void WindowPointer::HandOver(QWidget* control) {
    Watch(control, PointerKind::Custom);
}

void WindowPointer::ArrowOver(QWidget* control) {
    Watch(control, PointerKind::Default);
}

void WindowPointer::Hover(PointerKind kind) {
    if (kind_ != PointerKind::Busy) {
        SetPointer(kind);
    }
}

void WindowPointer::Watch(QWidget* control, PointerKind kind) {
    control->setProperty(kHoverKind, static_cast<int>(kind));
    control->setMouseTracking(true);
    control->installEventFilter(this);
}

bool WindowPointer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::Enter) {
        return false;
    }
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control) {
        return false;
    }
    const QPointF pos = event->type() == QEvent::MouseMove
                            ? static_cast<QMouseEvent*>(event)->position()
                            : static_cast<QEnterEvent*>(event)->position();
    // A move over a child (a label or text box inside a frame) reaches the frame only because the
    // child passed it on: it is not a move over the frame itself.
    if (control->childAt(pos.toPoint()) != nullptr) {
        return false;
    }
    Hover(static_cast<PointerKind>(control->property(kHoverKind).toInt()));
    return false;
}

void WindowPointer::Apply() {
    if (!window_) {
        return;
    }
    switch (kind_) {
        case PointerKind::Default:
            // The window's own pointer: the system's arrow. Left unset, the window shows it
            // without the program reading the pointer theme's arrow from disk at start-up.
            window_->unsetCursor();
            break;
        case PointerKind::Busy:
            window_->setCursor(Qt::WaitCursor);
            break;
        case PointerKind::Custom:
            window_->setCursor(custom_ ? *custom_ : QCursor(Qt::ArrowCursor));
            break;
    }
}
