#include "base/ProgramEnd.h"

#include <QFile>
#include <map>
#include <utility>

#include "platform/Platform.h"

namespace {

std::function<void()>& EndFunction() {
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

}  // namespace

void EndProgram() {
    if (EndFunction()) {
        EndFunction()();
    } else {
        DefaultEndProgram();
    }
}

std::function<void()> SetEndProgramFunction(std::function<void()> end) {
    std::function<void()> previous = std::move(EndFunction());
    EndFunction() = std::move(end);
    return previous;
}

void DefaultEndProgram() {
    RunCleanupActions();
    platform::ExitNow(0);
}

int RegisterCleanupAction(std::function<void()> action) {
    CleanupRegistry& registry = Registry();
    const int id = registry.nextId++;
    registry.actions.emplace(id, std::move(action));
    return id;
}

void UnregisterCleanupAction(int id) {
    Registry().actions.erase(id);
}

void RunCleanupActions() {
    std::map<int, std::function<void()>> actions = std::exchange(Registry().actions, {});
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        it->second();
    }
}

DeleteAtProgramEnd::DeleteAtProgramEnd(const QString& path)
    : id_(RegisterCleanupAction([path] { QFile::remove(path); })) {}

DeleteAtProgramEnd::~DeleteAtProgramEnd() {
    UnregisterCleanupAction(id_);
}
