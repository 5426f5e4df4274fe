#pragma once

#include <QString>
#include <functional>

// Closing the main window ends the program at once, whatever command is running: no further
// command code runs and nothing is saved (every setting was stored when it changed).
//
// The default end runs the registered clean-up actions (for example deleting the temporary file
// of a download in progress) and then leaves the process with exit code 0 without unwinding.
// Tests replace the end function to observe it in-process.

// Ends the program through the current end function.
void EndProgram();

// Replaces the end function; returns the previous one. An empty function restores the default.
std::function<void()> SetEndProgramFunction(std::function<void()> end);

// The default end: RunCleanupActions(), then the process ends at once with exit code 0.
[[noreturn]] void DefaultEndProgram();

// Registers an action for the end of the program; returns its id for UnregisterCleanupAction.
int RegisterCleanupAction(std::function<void()> action);
void UnregisterCleanupAction(int id);
// Runs every registered action once (newest first) and forgets them.
void RunCleanupActions();

// Keeps a temporary file registered for deletion at the end of the program for as long as it
// lives: a download writing into `path` holds one, so ending mid-transfer leaves no partial file.
class DeleteAtProgramEnd {
  public:
    explicit DeleteAtProgramEnd(const QString& path);
    ~DeleteAtProgramEnd();
    DeleteAtProgramEnd(const DeleteAtProgramEnd&) = delete;
    DeleteAtProgramEnd& operator=(const DeleteAtProgramEnd&) = delete;

  private:
    int id_;
};
