#pragma once

#include <QColor>
#include <QPixmap>
#include <QProxyStyle>

// The style of the main window's frames (group boxes) and its password box: the application's
// style, with two changes.
//
// Password boxes draw one "*" per character, whatever the style would draw. (A style sheet does
// the same, at the price of parsing it and of styling the box through it at start-up.)
//
// Under Fusion, a frame is drawn here, with Fusion's picture and the same pixels, for a fraction
// of the time. Fusion draws a frame by stretching a small picture over the whole box. Two things
// make that the slowest part of the window's first paint (about 3 ms for its five frames):
// - it reads the picture without naming its format, so Qt loads every image-format plugin
//   (GIF, ICO, JPEG and their libraries) to ask each whether it knows the file;
// - it stretches the picture's inside, one even translucent colour, pixel by pixel over the
//   whole box, and Qt hands blends that tall to threads it first has to start.
// Here the picture is read as the PNG it is, its inside is filled with its colour, and the frame
// is drawn in bands too short for Qt to reach for threads.
//
// Under any other style, or if the picture cannot be read, the frame is the base style's own.
class WindowStyle final : public QProxyStyle {
  public:
    // `base`: the style to follow (owned from here on); none: the application's.
    explicit WindowStyle(QStyle* base = nullptr);

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

    // Whether frames are drawn here (the base style is Fusion and its picture was read).
    bool DrawsFrames() const { return !picture_.isNull(); }

  private:
    QPixmap picture_;  // Fusion's frame picture; none: the base style draws frames
    QColor inside_;    // the picture's one colour inside its border
};
