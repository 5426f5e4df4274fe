// The reference for start-up: a bare Qt window of the main window's size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(536, 713);  // the main window's fixed size (8040 x 10695 twips at 96 dpi)
    window.show();
    return QApplication::exec();
}
