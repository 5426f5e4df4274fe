#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Tells a yield point whether the next pass through the event loop is due, at the cost of one
// memory read. A transfer reaches a yield point at every kilobyte, a million times a GiB. Reading
// even the coarse clock there, with its conversion to milliseconds, was 3.3-3.8% of a 1 GiB
// upload's samples through the window; with this ticker the yield points of such an upload took
// 12-18 ms of samples instead of 31-43 ms, nearly all of it now the passes themselves (perf call
// graphs, 3 uploads each to pure-ftpd). A thread of the ticker's own keeps the time: it raises
// the flag once the interval after a pass has gone by, then sleeps until the next pass, so an
// idle program has no thread waking.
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
