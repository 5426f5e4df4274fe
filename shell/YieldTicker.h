#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Tells a yield point whether the next pass through the event loop is due, at the cost of one
// memory read. A transfer reaches a yield point at every kilobyte, a million times a GiB. Reading
// even the coarse clock there, with its conversion to milliseconds, cost 3% of a 1 GiB upload;
// with this ticker the yield points cost little beyond the passes themselves. A thread of the
// ticker's own keeps the time: it raises the flag once the interval after a pass has gone by,
// then sleeps until the next pass, so an idle program has no thread waking.
class YieldTicker {
  public:
    YieldTicker() = default;
    ~YieldTicker();
    YieldTicker(const YieldTicker&) = delete;
    YieldTicker& operator=(const YieldTicker&) = delete;

    // Whether a pass is due: at first, and then once `interval` has gone by since the last Passed.
    bool Due() const { return due_.load(std::memory_order_relaxed); }

    // A pass has just been made: the next one is due `interval` from now (at once for zero).
    void Passed(std::chrono::milliseconds interval);

  private:
    void Run();

    std::atomic<bool> due_{true};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> nextDue_;  // under mutex_
    bool stopping_ = false;                                         // under mutex_
    std::thread thread_;
};
