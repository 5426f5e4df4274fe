// Times the "Add All Excel Files In Folder" command on a folder tree, with the real desktop's
// yield to the event loop and a real, shown list view. Usage: folderscan_bench FOLDER [RUNS]
// Prints one line per run: milliseconds, rows added, event-loop yields.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

#include "locallist/LocalFileList.h"
#include "locallist/LocalListCommands.h"
#include "shell/QtDesktop.h"

namespace {

// The real desktop with the two questions answered: extension "xl*" and the given folder.
class ScriptedDesktop : public QtDesktop {
  public:
    explicit ScriptedDesktop(QString folder) : folder_(std::move(folder)) {}
    QString InputBox(const QString&, const QString&, const QString& defaultText) override {
        return defaultText;
    }
    QString BrowseForFolder(const QString&) override { return folder_; }
    void DoEvents() override {
        ++yields;
        QtDesktop::DoEvents();
    }
    int yields = 0;

  private:
    QString folder_;
};

struct BenchPointer : PointerControl {
    PointerKind kind = PointerKind::Default;
    PointerKind Pointer() const override { return kind; }
    void SetPointer(PointerKind k) override { kind = k; }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: folderscan_bench FOLDER [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir config;
    SettingsStore store(config.path() + QStringLiteral("/Marrowick.ini"));
    ScriptedDesktop desktop(QString::fromLocal8Bit(argv[1]));
    BenchPointer pointer;
    LocalFileList list;
    QTreeView view;
    view.setModel(&list.Model());
    view.show();
    for (int run = 0; run < runs; ++run) {
        list.ClearAll();
        QCoreApplication::processEvents();
        desktop.yields = 0;
        QElapsedTimer timer;
        timer.start();
        command::AddFolderFiles(desktop, store, list, pointer);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("%.2f %d %d\n", ms, list.RowCount(), desktop.yields);
        std::fflush(stdout);
    }
    return 0;
}
