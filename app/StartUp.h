#pragma once

#include <QString>

class Desktop;

// The program's own steps of the start-up sequence, which the main window runs at their places
// (Form1StartUp).

// The address of the maker's home page.
QString HomePageAddress();

// The start-up draw: the generator seeded with the seconds since midnight gives r in [0, 1);
// the result is floor(r * 100) + 1, a whole number from 1 to 100.
int HomePageDraw(int secondsSinceMidnight);

// Opens the home page in the desktop shell when the draw of this moment is 7 (about one start in
// a hundred). Returns whether it asked the shell.
bool MaybeOpenHomePage(Desktop& desktop);

// Tells the user when no spreadsheet application is installed; the program stays usable.
void CheckSpreadsheetApp(Desktop& desktop);
