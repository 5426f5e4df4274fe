#pragma once

#include <QChar>
#include <QCursor>
#include <QDir>
#include <QString>
#include <functional>
#include <optional>

#include "base/LocalPaths.h"

class QWidget;

// Window positions and sizes are designed in twips (1/1440 inch); this converts them to pixels
// with the screen's logical resolution (15 twips per pixel at 96 DPI).
int Twips(int twips);

// Centres a window on its screen: its outer frame (border and caption included) against the
// screen's full size. A window larger than the screen gets a negative position.
void CenterForm(QWidget* window);

// The optional skin: when the file "x/o.cjs" exists in `programFolder`, the window, its frames
// and its labels take the button-face colour and the file's text is applied as a style sheet.
// Returns whether the skin was applied.
bool ApplySkin(QWidget& window, const QString& programFolder = ProgramFolder());

// The hand pointer "HAND-M.CUR" from `programFolder`, with the hotspot its file names; empty when
// the file is absent or is not a readable cursor.
std::optional<QCursor> LoadHandCursor(const QString& programFolder = ProgramFolder());

// Runs `work` once, in the event loop's next turn after `window` was first painted: work the
// window does not need in order to show itself waits until the user sees it.
void RunAfterFirstPaint(QWidget& window, std::function<void()> work);
