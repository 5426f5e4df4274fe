#pragma once

#include <deque>
#include <functional>

// When a command the user starts may run. The window takes clicks and keys at every moment, also
// while a command waits on the network (the window is never deaf, it can always be closed, and
// nothing typed is lost); but a command started in the middle of another one's network operation
// would run on top of it: the picker's own session would be asked twice at once, a refresh would
// fill the list that another refresh is filling. So a command started during a network wait is
// held, and runs when the running command next yields to the window (the upload between its
// blocks, the download before its next row) or ends.
//
// Only one transfer (upload or download) runs at a time: a second one started from a yield of the
// first would write the same server or local files from a second connection.
class CommandGate {
  public:
    // Runs `command` now, or holds it while a network wait takes events (see above).
    void Run(std::function<void()> command);

    // One pass of the window's events while a command waits on the network: `pass` processes
    // them, and commands started meanwhile are held.
    void WaitPass(const std::function<void()>& pass);
    // Whether events are being processed inside a network wait.
    bool Waiting() const { return waiting_ > 0; }

    // A yield point of a running command: what was held runs now.
    void RunHeld();
    // How many commands are held.
    int HeldCount() const { return static_cast<int>(held_.size()); }

    // Claims the one transfer slot for as long as it lives; Taken() is false when another
    // transfer holds it.
    class TransferSlot {
      public:
        explicit TransferSlot(CommandGate& gate);
        ~TransferSlot();
        TransferSlot(const TransferSlot&) = delete;
        TransferSlot& operator=(const TransferSlot&) = delete;
        bool Taken() const { return taken_; }

      private:
        CommandGate& gate_;
        bool taken_;
    };

  private:
    int waiting_ = 0;
    bool transferRunning_ = false;
    std::deque<std::function<void()>> held_;
};
