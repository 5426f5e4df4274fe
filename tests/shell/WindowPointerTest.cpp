#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include "shell/WindowUtils.h"
#include "tests/shell/ShellFixture.h"

namespace {

// A pointer move over `widget` at `pos` (its own coordinates), with no button held.
void MoveOver(QWidget* widget, QPoint pos = QPoint(2, 2)) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST_F(ShellTest, PointerKindsShowTheirShapesOnTheWindow) {
    auto form = LoadedForm();
    WindowPointer& pointer = form->Pointer();
    EXPECT_EQ(pointer.Pointer(), PointerKind::Default);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    pointer.SetPointer(PointerKind::Busy);
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
    // Without a hand image, Custom is the ordinary arrow.
    pointer.SetPointer(PointerKind::Custom);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    pointer.SetCustomCursor(LoadHandCursor(CALVANTA_TEST_SERVERS_DIR "/../../../assets"));
    EXPECT_EQ(form->cursor().shape(), Qt::BitmapCursor);
    // Children without a pointer of their own show the window's.
    EXPECT_EQ(form->PushButton4->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(ShellTest, HoverShowsTheHandOverButtonsAndTheArrowElsewhere) {
    auto form = LoadedForm();
    ShowActive(*form);
    WindowPointer& pointer = form->Pointer();
    for (QPushButton* button : {form->PushButton1, form->PushButton6, form->PushButton10}) {
        pointer.SetPointer(PointerKind::Default);
        MoveOver(button);
        EXPECT_EQ(pointer.Pointer(), PointerKind::Custom) << button->objectName().toStdString();
    }
    for (QWidget* surface : std::initializer_list<QWidget*>{
             form->Frame4, form->ListView1->viewport(), form->ListView2->viewport()}) {
        pointer.SetPointer(PointerKind::Custom);
        MoveOver(surface);
        EXPECT_EQ(pointer.Pointer(), PointerKind::Default) << surface->objectName().toStdString();
    }
    // The window surface between the frames.
    pointer.SetPointer(PointerKind::Custom);
    MoveOver(form.get(), QPoint(2, form->height() - 2));
    EXPECT_EQ(pointer.Pointer(), PointerKind::Default);

    // Text boxes and labels leave the kind as it is, even though their frame watches moves.
    for (QWidget* plain : std::initializer_list<QWidget*>{form->txtHostName, form->Label1}) {
        pointer.SetPointer(PointerKind::Custom);
        MoveOver(plain);
        EXPECT_EQ(pointer.Pointer(), PointerKind::Custom) << plain->objectName().toStdString();
    }
}

TEST_F(ShellTest, HoverNeverOverridesBusy) {
    auto form = LoadedForm();
    ShowActive(*form);
    WindowPointer& pointer = form->Pointer();
    {
        BusyPointer busy(pointer);
        MoveOver(form->PushButton2);
        EXPECT_EQ(pointer.Pointer(), PointerKind::Busy);
        MoveOver(form->Frame1);
        EXPECT_EQ(pointer.Pointer(), PointerKind::Busy);
        EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
    }
    // After the command, the next move over a button shows the hand again.
    MoveOver(form->PushButton2);
    EXPECT_EQ(pointer.Pointer(), PointerKind::Custom);
}

}  // namespace
