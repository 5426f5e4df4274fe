/*
 * Helpers that size and dress windows. They convert twips to pixels at the primary screen's
 * logical DPI, centre a window on its screen, apply an optional style sheet kept beside the
 * program, load a hand cursor file, and defer work until a window first paints. The functions are
 * independent of each other. RunAfterFirstPaint leaves a watcher owned by the window, and the
 * watcher removes itself after one use.
 */
#include "shell/WindowUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cmath>

int Twips(int twips) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // 1440 twips make an inch. At 96 DPI, Twips(1440) is 96 and Twips(15) is 1; at 120 DPI,
    // Twips(375) is 31.25, which rounds to 31.
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

void CenterForm(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect full = screen->geometry();
    const QSize outer = window->frameGeometry().size();
    // The frame size includes the title bar and borders. A 1920-pixel-wide screen and a
    // 400-pixel-wide frame give a left offset of 760.
    const double left = (full.width() - outer.width()) / 2.0;
    const double top = (full.height() - outer.height()) / 2.0;
    window->move(full.left() + static_cast<int>(std::lround(left)),
                 full.top() + static_cast<int>(std::lround(top)));
}

bool ApplySkin(QWidget& window, const QString& programFolder) {
    const QString skinPath = programFolder + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(skinPath).isFile()) {
        return false;
    }
    // The window, its frames and its labels get the application's button colour as a filled
    // background before the sheet is applied. The result is true whenever the file exists, even if
    // it cannot be opened.
    const QColor buttonFace = QGuiApplication::palette().color(QPalette::Button);
    auto paint = [&buttonFace](QWidget* widget) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, buttonFace);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    };
    paint(&window);
    for (QGroupBox* frame : window.findChildren<QGroupBox*>()) {
        paint(frame);
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        paint(label);
    }
    QFile skin(skinPath);
    if (skin.open(QIODevice::ReadOnly)) {
        window.setStyleSheet(QString::fromUtf8(skin.readAll()));
    }
    return true;
}

std::optional<QCursor> LoadHandCursor(const QString& programFolder) {
    QFile file(programFolder + QStringLiteral("/HAND-M.CUR"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // Header: reserved 0, type 2 (cursor), count; the first entry holds the hotspot as
    // little-endian words at offsets 10 and 12.
    const auto word = [&data](int offset) {
        // The byte at `offset` is the low byte: bytes 0x20 and 0x01 give 0x0120, which is 288.
        return static_cast<int>(static_cast<quint8>(data.at(offset)) |
                                (static_cast<quint8>(data.at(offset + 1)) << 8));
    };
    // Requiring 22 bytes keeps every word read here inside the data; the word at offset 2 must be
    // 2.
    if (data.size() < 22 || word(2) != 2) {
        return std::nullopt;
    }
    QImage image;
    if (!image.loadFromData(data, "ico") || image.isNull()) {
        return std::nullopt;
    }
    return QCursor(QPixmap::fromImage(image), word(10), word(12));
}

namespace {

// Watches a window for its first paint, then hands the work to the event loop and goes.
class FirstPaintWatch final : public QObject {
  public:
    FirstPaintWatch(QWidget& window, std::function<void()> work)
        : QObject(&window), work_(std::move(work)) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && work_) {
            // After this turn the painted window is flushed to the screen.
            QTimer::singleShot(0, watched, std::move(work_));
            // Clearing the work makes any further paints before deletion do nothing.
            work_ = nullptr;
            // deleteLater is used because the object is still inside its own event filter call.
            deleteLater();
        }
        return false;
    }

  private:
    std::function<void()> work_;
};

}  // namespace

void RunAfterFirstPaint(QWidget& window, std::function<void()> work) {
    // The watcher is parented to the window, so a window destroyed before its first paint takes
    // the watcher and the unrun work with it.
    new FirstPaintWatch(window, std::move(work));
}
