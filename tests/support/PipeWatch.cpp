/*
 * Tells whether some work opens a named pipe by making a FIFO, watching it with inotify for an
 * open, running the work, and then opening the pipe itself so that the helper writer thread can
 * return.
 */
#include "tests/support/PipeWatch.h"

#ifdef Q_OS_LINUX
#include <QFile>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

bool OpensPipe(const QString& path, const std::function<void()>& work) {
    const QByteArray pipe = QFile::encodeName(path);
    if (mkfifo(pipe.constData(), 0600) != 0)
        return true;
    const int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, pipe.constData(), IN_OPEN) < 0)
        return true;
    // A write-only open of a FIFO blocks until some reader opens it.
    std::thread writer([&pipe] { ::close(::open(pipe.constData(), O_WRONLY)); });
    work();
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    // The watch is non-blocking, so this read returns at once and counts only an open already
    // queued.
    const bool opened = ::read(watch, event, sizeof event) > 0;
    // A reader lets the writer's open return, whether it began before or only begins now.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(reader);
    ::close(watch);
    return opened;
}
#endif
