#include <QApplication>

#include "app/Calvanta.h"
#include "base/LocalPaths.h"
#include "shell/QtDesktop.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calvanta"));
    QApplication::setOrganizationName(QStringLiteral("Marrowick"));
    QtDesktop desktop;
    // While a server operation waits, windows repaint but take no input, so no other command
    // starts in the middle of it.
    Calvanta program(desktop, SettingsStore(), ProgramFolder(),
                     MakeFtpSessionFactory(&QtDesktop::RepaintOnly));
    desktop.SetMainWindow(&program.MainWindow());
    program.Start();
    return QApplication::exec();
}
