#include <QApplication>

#include "app/Calvanta.h"
#include "shell/WindowUtils.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calvanta"));
    QApplication::setOrganizationName(QStringLiteral("Marrowick"));
    Calvanta program(ProgramFolder());
    program.Start();
    return QApplication::exec();
}
