#pragma once

// The sizes, intervals and limits the FTP session works with. Plain C++ only, so that the
// benchmarks' bare libcurl transfers take the same values without linking the session.

// curl's send buffer, filled from the upload's source in one read and sent in one system call:
// letting curl send each 1 KiB block on its own costs several times the transfer time.
inline constexpr long kPushChunk = 512 * 1024;
// How far curl reads an upload's source ahead of the bytes the caller waits for. The caller waits
// until its bytes have left this computer; meanwhile the server must have the bytes read ahead to
// take, or it idles until the wait ends. With one send buffer ahead, a server that takes its data
// in small reads (pure-ftpd) emptied it within the wait's first millisecond, and uploads there ran
// at a sixth of curl's speed.
inline constexpr long long kUploadReadAhead = 4LL * kPushChunk;
// curl's receive buffer for every request but a download and a listing: an upload and the short
// commands receive only the server's replies, and a larger one gained the uploads nothing.
inline constexpr long kCurlBuffer = 512 * 1024;
// A download's receive buffer: fewer reads and polls per file, and the program and the server
// wait less for each other than with the general one.
inline constexpr long kDownloadBuffer = 2 * 1024 * 1024;
// A listing's receive buffer. curl takes its buffer anew for every request, and each page of a
// fresh buffer costs the kernel time on first use: a large folder's listing filled every page
// of the general one.
inline constexpr long kListingBuffer = 64 * 1024;
// A transfer slower than this for the no-progress time counts as stalled. A server that sent a
// few bytes a second passed a floor of one byte a second, and kept a download, and the window
// waiting on it, going for ever; a link slower than 1 KiB a second for a whole minute is as good
// as broken.
inline constexpr long kStalledBytesPerSecond = 1024;
// How often the wait hook runs while the session waits on the network.
inline constexpr long long kHookIntervalMs = 50;
// The wait while curl has no socket to wait on (it works on by itself after that).
inline constexpr long kNoSocketWaitMs = 1;
// A listing larger than this is refused as a failed listing: a server that streams a listing
// without end would otherwise take all memory. A million entries of a typical LIST line are
// about 65 MB; the byte limit catches servers that send few but very long lines.
inline constexpr long long kMaxListingBytes = 128 * 1024 * 1024;
inline constexpr long long kMaxListingLines = 1'000'000;
// How long an aborted upload waits for the server to answer ABOR (or, on an encrypted control
// connection, to close the data connection) before the data connection is reset. A server that
// reads its control connection during a transfer answers within a round trip; vsftpd reads it
// only after the data connection ended, so there the aborted row waits this long and the reset
// is what tells it (it then logs a failed upload).
inline constexpr long long kAbortReplyMs = 3000;
// The same wait when the program ends (the main window was closed): the program goes within a
// second of the close, and a server that has not answered by then learns of the abort from the
// reset data connection.
inline constexpr long long kAbortAtEndMs = 300;
