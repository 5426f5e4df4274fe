#include "shell/WindowStyle.h"

#include <qdrawutil.h>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegion>
#include <QStyleOption>
#include <optional>

namespace {

// Fusion's frame: its picture, the picture's border (drawn as it is; the rest is stretched),
// and the gap between the title's line and the frame.
const char kFusionFramePicture[] = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
constexpr int kBorder = 6;
constexpr int kTitleGap = 3;
// Rows drawn at a time: a band's row pieces (a row between two children has several) stay well
// under the kThreadedRows spans from which Qt blends on several threads.
constexpr int kThreadedRows = 96;
constexpr int kBandRows = kThreadedRows / 6;

// The colour of the picture inside its border, if that is one colour throughout.
std::optional<QRgb> EvenInside(const QImage& image) {
    if (image.width() <= 2 * kBorder || image.height() <= 2 * kBorder) {
        return std::nullopt;
    }
    const QRgb colour = image.pixel(kBorder, kBorder);
    for (int y = kBorder; y < image.height() - kBorder; ++y) {
        for (int x = kBorder; x < image.width() - kBorder; ++x) {
            if (image.pixel(x, y) != colour) {
                return std::nullopt;
            }
        }
    }
    return colour;
}

}  // namespace

WindowStyle::WindowStyle(QStyle* base) : QProxyStyle(base) {
    if (baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        return;
    }
    // Named as PNG and without guessing, the reader asks no plugin.
    QImageReader reader(QString::fromLatin1(kFusionFramePicture), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (const std::optional<QRgb> inside = EvenInside(image)) {
        picture_ = QPixmap::fromImage(image);
        inside_ = QColor::fromRgba(*inside);
    }
}

int WindowStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_LineEdit_PasswordCharacter) {
        return '*';
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameGroupBox || picture_.isNull()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion's geometry: the frame starts below the line of the title or check box; a box with
    // neither keeps only the gap.
    int top = kTitleGap;
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    if (!box || box->isCheckable() || !box->title().isEmpty()) {
        top += qMax(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight),
                    option->fontMetrics.height());
    }
    const QRect frame = option->rect.adjusted(0, top, 0, 0);
    const QRect inside = frame.adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const QRegion border = QRegion(frame).subtracted(QRegion(inside));
    // Band by band: Qt hands a blend of kThreadedRows rows or more to its thread pool, and for
    // these thin strips and one colour, starting and waking those threads costs far more than
    // the work (0.3-0.9 ms a frame instead of 0.1 on two cores).
    for (int y = frame.top(); y <= frame.bottom(); y += kBandRows) {
        const QRect band(frame.left(), y, frame.width(), kBandRows);
        painter->save();
        painter->setClipRegion(border.intersected(band), Qt::IntersectClip);
        qDrawBorderPixmap(painter, frame, QMargins(kBorder, kBorder, kBorder, kBorder), picture_);
        painter->restore();
        const QRect fill = inside.intersected(band);
        if (!fill.isEmpty()) {
            painter->fillRect(fill, inside_);
        }
    }
}
