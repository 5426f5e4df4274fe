#pragma once

#include <QString>
#include <functional>

#ifdef Q_OS_LINUX
// Makes a named pipe at `path`, runs `work` and tells whether `work` opened the pipe (seen with
// inotify). Should it open the pipe, a writer on another thread lets the open go on: a reader of a
// pipe waits for a writer for ever.
bool OpensPipe(const QString& path, const std::function<void()>& work);
#endif
