#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <optional>

#include "base/PointerControl.h"

class QWidget;

// The pointer of one window: Default shows the arrow, Busy the wait pointer and Custom the
// window's hand image (the arrow when none was loaded). The shape is set on the window, so every
// child that has no pointer of its own shows it too.
//
// It also carries the hover rule: moving the pointer over a control registered with HandOver
// sets Custom, over one registered with ArrowOver sets Default; neither happens while Busy.
// Controls registered with neither (text boxes, labels) leave the kind as it is.
class WindowPointer : public QObject, public PointerControl {
    Q_OBJECT
  public:
    explicit WindowPointer(QWidget* window);

    PointerKind Pointer() const override { return kind_; }
    void SetPointer(PointerKind kind) override;

    // The image Custom shows; empty: the ordinary arrow.
    void SetCustomCursor(std::optional<QCursor> cursor);
    bool HasCustomCursor() const { return custom_.has_value(); }

    // Hovering over `control` sets Custom (push buttons).
    void HandOver(QWidget* control);
    // Hovering over `control` sets Default (the window surface, frames, list viewports).
    void ArrowOver(QWidget* control);

    // The rule of every hover handler: unless Busy, set `kind`.
    void Hover(PointerKind kind);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Watch(QWidget* control, PointerKind kind);
    void Apply();

    QPointer<QWidget> window_;
    PointerKind kind_ = PointerKind::Default;
    std::optional<QCursor> custom_;
};
