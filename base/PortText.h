#pragma once

#include <QString>

// The port text converted as the user typed it: blanks allowed, the locale's number format, a
// fraction rounded to the nearest whole number with halves to the even neighbour; valid 0..65535,
// 0 meaning 21. Anything else throws UnexpectedFailure.
int PortFromText(const QString& text);
