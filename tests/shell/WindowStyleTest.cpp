#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QStyleFactory>
#include <memory>

#include "shell/WindowStyle.h"
#include "tests/support/QtPrinters.h"

namespace {

struct Box {
    QString title;
    bool checkable;
    QSize size;
    QColor background;
};

// A group box as `style` paints it over `background`, at the main window's frame font.
QImage Painted(QStyle* style, const Box& box) {
    QGroupBox widget(box.title);
    widget.setStyle(style);
    widget.setCheckable(box.checkable);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(9);
    widget.setFont(font);
    widget.resize(box.size);
    QImage image(box.size, QImage::Format_RGB32);
    image.fill(box.background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The frames look exactly as Fusion's own: same picture, same place, same blend, for every
// shape of box, including boxes too small to have an inside and one over a coloured window.
TEST(WindowStyle, PaintsFusionsFramePixelForPixel) {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    WindowStyle frames(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(frames.DrawsFrames()) << "Fusion's frame picture was not found";
    const Box boxes[] = {
        {QStringLiteral("FTP settings"), false, QSize(520, 151), Qt::white},
        {QStringLiteral("Local Excel Files"), false, QSize(520, 209), QColor(212, 208, 200)},
        {QString(), false, QSize(300, 120), Qt::white},
        {QStringLiteral("Checked"), true, QSize(200, 100), Qt::white},
        {QStringLiteral("Tiny"), false, QSize(14, 30), Qt::white},
    };
    for (const Box& box : boxes) {
        EXPECT_EQ(Painted(&frames, box), Painted(fusion.get(), box))
            << box.title.toStdString() << " " << box.size.width() << "x" << box.size.height();
    }
}

}  // namespace
