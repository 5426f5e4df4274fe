#include "shell/Splash.h"

#include <QCheckBox>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QThread>

#include "base/Desktop.h"
#include "base/SettingsStore.h"
#include "shell/WindowUtils.h"

namespace {

QWidget* MakeLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::WindowText));
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

// Twips of a length given in pixels, the inverse of Twips().
int PixelsToTwips(int pixels) {
    const int perInch = Twips(1440);
    return perInch > 0 ? pixels * 1440 / perInch : pixels * 15;
}

}  // namespace

Splash::Splash(Desktop& desktop, SettingsStore& settings, QString programFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint),
      desktop_(desktop),
      settings_(settings),
      programFolder_(std::move(programFolder)) {
    setObjectName(QStringLiteral("Splash"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    resize(Twips(4560), Twips(3030));

    Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(Twips(120), Twips(1200), Twips(4215), Twips(375));
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSizeF(9);
    Check1->setFont(font);
    QPalette white = Check1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Button, Qt::white);
    Check1->setPalette(white);
    Check1->setBackgroundRole(QPalette::Window);
    Check1->setAutoFillBackground(true);
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });

    Line1 = MakeLine(this);
    Line2 = MakeLine(this);
    Line3 = MakeLine(this);
    Line4 = MakeLine(this);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(Twips(120), Twips(240), Twips(1215), Twips(855));
    // The picture lies beneath the check box and the frame lines.
    Image1->lower();
}

QString Splash::PicturePath(const QString& programFolder) {
    // QDir::Files without QDir::Hidden or QDir::System: ordinary, visible files only. Sorted by
    // name so that the choice among several pictures does not depend on the file system.
    const QFileInfoList files = QDir(programFolder + QStringLiteral("/Splash"))
                                    .entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

bool Splash::Suppresses(const QString& showAgain) {
    bool isNumber = false;
    const double value = showAgain.trimmed().toDouble(&isNumber);
    return isNumber && value != 0.0;
}

void Splash::SplashShow() {
    shown_ = false;
    if (Suppresses(settings_.GetSetting(settingskey::kShowAgain))) {
        return;
    }
    const QString picturePath = PicturePath(programFolder_);
    if (picturePath.isEmpty() || !FileExists(picturePath)) {
        return;
    }
    QImageReader reader(picturePath);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        return;  // not a picture this program can read: start without a splash
    }
    setWindowTitle(QStringLiteral("Calvanta"));

    // The picture at its natural size, with a strip of 300 twips of background below it.
    Image1->setPixmap(QPixmap::fromImage(picture));
    const int widthTwips = PixelsToTwips(picture.width());
    const int heightTwips = PixelsToTwips(picture.height()) + 300;
    const int w = Twips(widthTwips);
    const int h = Twips(heightTwips);
    Image1->setGeometry(0, 0, w, h);
    setFixedSize(w, h);

    Check1->move(Twips(120), Twips(heightTwips - 375 - 20));

    // One-pixel lines along the four edges, cut off by the window.
    const int edge = std::max(1, Twips(10));
    Line1->setGeometry(0, 0, 1, h);
    Line2->setGeometry(0, 0, w, 1);
    Line3->setGeometry(w - edge, 0, 1, h);
    Line4->setGeometry(0, h - edge, w, 1);
    for (QWidget* line : {Line1, Line2, Line3, Line4}) {
        line->raise();
    }

    show();
    CenterForm(this);
    shown_ = true;
    SplashWait(4);
    hide();
}

void Splash::SplashWait(double seconds) {
    const double start = desktop_.MonotonicSeconds();
    while (desktop_.MonotonicSeconds() - start < seconds) {
        desktop_.DoEvents();
        // Handing control to the event loop returns at once when nothing is pending; a short
        // pause keeps the wait from spinning a processor for four seconds.
        QThread::msleep(5);
    }
}

void Splash::Check1_Click() {
    settings_.SaveSetting(settingskey::kShowAgain,
                          Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}
