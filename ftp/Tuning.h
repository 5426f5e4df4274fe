#pragma once

// The sizes and waits the FTP session gives libcurl. The benchmark's bare libcurl transfer
// (bench/BareTransfer.cpp) includes this too, so that it measures the same design as the program.
// Plain C++ only: the benchmark links neither Qt nor the program.

#include <cstddef>

namespace tuning {

// curl's send buffer, filled from the upload's source in one read and sent in one system call:
// a 512 KiB send makes an eighth of the system calls of a 64 KiB one, and 256 KiB and 1 MiB
// both uploaded slower.
constexpr std::ptrdiff_t kPushChunk = 512 * 1024;
// curl's receive buffer for every request but a download and a listing: an upload and the short
// commands receive only the server's replies, and a larger one did not speed an upload up.
constexpr long kCurlBuffer = 512 * 1024;
// A download's receive buffer: a quarter of the reads of 512 KiB, and the program and the server
// wait less for each other (a few percent faster); 4 MiB was no better.
constexpr long kDownloadBuffer = 2 * 1024 * 1024;
// A listing's receive buffer. curl takes its buffer anew for every request, and each page of a
// fresh buffer costs the kernel about 2 us on first use: a listing rarely fills more than this.
constexpr long kListingBuffer = 64 * 1024;
// How often the wait hook runs while the session waits on the network.
constexpr long long kHookIntervalMs = 50;
// The wait while curl has no socket to wait on (it works on by itself after that).
constexpr long kNoSocketWaitMs = 1;

}  // namespace tuning
