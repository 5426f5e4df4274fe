/*
 * Decides how the program ends and what runs before it does. EndProgram calls a replaceable end
 * function or, when none is set, DefaultEndProgram, which runs the registered cleanup actions and
 * then exits at once. Cleanup actions are kept under increasing ids and run newest first.
 * DeleteAtProgramEnd ties the removal of a file to an object's lifetime. Outside Windows, SIGTERM
 * and SIGINT only write a byte to a pipe, and the window's event loop reads it and then closes the
 * window or ends the program from ordinary code.
 */
#include "shell/ProgramEnd.h"

#include <unistd.h>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <map>

namespace {

std::function<void()>& EndFunction() {
    // A function-local static is built on first use, so the slot exists even when it is reached
    // during static initialisation.
    static std::function<void()> end;
    return end;
}

struct CleanupRegistry {
    int nextId = 1;
    std::map<int, std::function<void()>> actions;
};

CleanupRegistry& Registry() {
    static CleanupRegistry registry;
    return registry;
}

#ifndef Q_OS_WIN
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the pipe and closes the window.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}
#endif

}  // namespace

void EndProgram() {
    if (EndFunction()) {
        EndFunction()();
    } else {
        DefaultEndProgram();
    }
}

std::function<void()> SetEndProgramFunction(std::function<void()> end) {
    // The old function is returned so a caller can put it back. Setting an empty function makes
    // EndProgram fall back to DefaultEndProgram.
    std::function<void()> previous = std::move(EndFunction());
    EndFunction() = std::move(end);
    return previous;
}

void DefaultEndProgram() {
    // _exit skips atexit handlers and static destructors, so any work needed at the end must be a
    // registered cleanup action.
    RunCleanupActions();
    ::_exit(0);
}

int RegisterCleanupAction(std::function<void()> action) {
    CleanupRegistry& registry = Registry();
    // Ids start at 1 and only increase, so no id is reused; registering twice gives 1 and then 2.
    const int id = registry.nextId++;
    registry.actions.emplace(id, std::move(action));
    return id;
}

void UnregisterCleanupAction(int id) {
    Registry().actions.erase(id);
}

void RunCleanupActions() {
    std::map<int, std::function<void()>> actions;
    // Swapping empties the registry before any action runs, so a second call runs nothing again,
    // and actions that register or unregister do not touch the map being walked.
    actions.swap(Registry().actions);
    // Reverse id order runs the newest action first: with ids 1 and 2, action 2 runs before action
    // 1.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        it->second();
    }
}

DeleteAtProgramEnd::DeleteAtProgramEnd(const QString& path)
    : id_(RegisterCleanupAction([path] { QFile::remove(path); })) {}

DeleteAtProgramEnd::~DeleteAtProgramEnd() {
    UnregisterCleanupAction(id_);
}

void CloseOnTerminationSignals(QWidget* window) {
#ifdef Q_OS_WIN
    // Windows has no POSIX signals to catch: closing the window is how the program ends.
    Q_UNUSED(window);
#else
    // A second call, or a pipe that cannot be created, returns without installing anything, so
    // only the first window is watched.
    if (signalPipe[0] >= 0 || ::pipe(signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [target] {
        char byte = 0;
        [[maybe_unused]] ssize_t got = ::read(signalPipe[0], &byte, 1);
        // A window that was never shown still ends the program the same way.
        if (target && target->isVisible()) {
            target->close();
        } else {
            EndProgram();
        }
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
#endif
}
