/*
 * The program's own start-up steps, which reach the outside world only through Desktop: a draw
 * seeded by the time of day that, about one start in a hundred, asks the desktop shell to open the
 * home page, and a check that warns when no spreadsheet application is installed.
 */
#include "app/StartUp.h"

#include <cmath>
#include <random>

#include "base/Desktop.h"

QString HomePageAddress() {
    return QStringLiteral("https://www.marrowick.example/calvanta");
}

int HomePageDraw(int secondsSinceMidnight) {
    // The same second always gives the same draw; dividing the 32-bit output by 2^32 keeps r below
    // 1, so an output of 2^31 gives r 0.5, floor 50 and a result of 51.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(secondsSinceMidnight));
    const double r = static_cast<double>(generator()) / 4294967296.0;  // [0, 1)
    return static_cast<int>(std::floor(r * 100.0)) + 1;
}

bool MaybeOpenHomePage(Desktop& desktop) {
    if (HomePageDraw(desktop.SecondsSinceMidnight()) != 7) {
        return false;
    }
    desktop.OpenInShell(HomePageAddress());
    return true;
}

void CheckSpreadsheetApp(Desktop& desktop) {
    if (!desktop.SpreadsheetAppInstalled()) {
        desktop.MessageBox(QStringLiteral("Excel is not installed on this computer. You need to "
                                          "have it installed to use this software."),
                           AppTitle(), MsgIcon::None, MsgButtons::Ok);
    }
}
