// The references for start-up: a bare Qt window of the main window's size, nothing else; with
// "--label", the same window showing one word in the default font, which is what drawing any
// text at all costs (the font set-up and the first glyphs).
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(536, 713);  // the main window's fixed size (8040 x 10695 twips at 96 dpi)
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        auto* label = new QLabel(QStringLiteral("Calvanta"), &window);
        label->move(8, 8);
    }
    window.show();
    return QApplication::exec();
}
