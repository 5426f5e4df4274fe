#include "base/CommandGate.h"

#include <utility>

void CommandGate::Run(std::function<void()> command) {
    if (!command)
        return;
    if (Waiting()) {
        held_.push_back(std::move(command));
        return;
    }
    command();
    // A command that ends is as good a moment as its yields for what the user started during
    // its waits; the window's own loop would otherwise only get to them after the next event.
    if (!Waiting())
        RunHeld();
}

void CommandGate::WaitPass(const std::function<void()>& pass) {
    ++waiting_;
    struct Done {
        int& waiting;
        ~Done() { --waiting; }
    } done{waiting_};
    pass();
}

void CommandGate::RunHeld() {
    // Bounded by what was held when it began: a command held again while these run waits for the
    // next yield.
    for (size_t left = held_.size(); left > 0 && !held_.empty() && !Waiting(); --left) {
        std::function<void()> command = std::move(held_.front());
        held_.pop_front();
        Run(std::move(command));
    }
}

CommandGate::TransferSlot::TransferSlot(CommandGate& gate)
    : gate_(gate), taken_(!gate.transferRunning_) {
    gate_.transferRunning_ = true;
}

CommandGate::TransferSlot::~TransferSlot() {
    if (taken_)
        gate_.transferRunning_ = false;
}
