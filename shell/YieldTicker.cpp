#include "shell/YieldTicker.h"

#include <system_error>

YieldTicker::~YieldTicker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void YieldTicker::Passed(std::chrono::milliseconds interval) {
    if (interval.count() <= 0) {
        due_.store(true, std::memory_order_relaxed);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        due_.store(false, std::memory_order_relaxed);
        nextDue_ = std::chrono::steady_clock::now() + interval;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread to keep the time: every yield point makes a pass, which is slower
                // but never leaves the window unanswered.
                nextDue_.reset();
                due_.store(true, std::memory_order_relaxed);
            }
        }
    }
    changed_.notify_one();
}

void YieldTicker::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!nextDue_) {
            changed_.wait(lock);
        } else if (std::chrono::steady_clock::now() < *nextDue_) {
            // A pass made meanwhile moves the time on; it is looked at again after every wake.
            changed_.wait_until(lock, *nextDue_);
        } else {
            nextDue_.reset();
            due_.store(true, std::memory_order_relaxed);
        }
    }
}
