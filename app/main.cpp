#include <QApplication>

#include "app/Calvanta.h"
#include "base/LocalPaths.h"
#include "platform/Fonts.h"
#include "shell/QtDesktop.h"

int main(int argc, char** argv) {
    platform::FontSetUp fonts;
    QApplication app(argc, argv);
    // The window's texts need the fonts from here on.
    fonts.Wait();
    QApplication::setApplicationName(QStringLiteral("Calvanta"));
    QApplication::setOrganizationName(QStringLiteral("Marrowick"));
    QtDesktop desktop;
    // While a server operation waits, windows repaint and take input; commands started
    // meanwhile wait for the running one to yield or end.
    Calvanta program(desktop, SettingsStore(), ProgramFolder(),
                     MakeFtpSessionFactory([&desktop] { WindowWaitPass(desktop); }));
    desktop.SetMainWindow(&program.MainWindow());
    program.Start();
    return QApplication::exec();
}
