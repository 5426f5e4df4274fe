#pragma once

// The limit of the program's design: one bare libcurl transfer of a file, with the same buffer
// sizes and waits as the program's session (ftp/Tuning.h), read from and written to the file with
// plain system calls, no event loop, no status, no yields. Run by calvanta_bare_libcurl in a
// process of its own, and by the window benchmark inside the program's process (what that process
// costs a transfer that does none of its work).

#include <string>

struct BareFigures {
    bool ok = false;
    std::string error;  // what failed, when not ok
    double seconds = 0;
    double cpuSeconds = 0;
};

// mode: "upload", "download" or "list". url names the remote file (the folder, with a trailing
// /, for a listing). The time is taken around the transfer (login, transfer, the server's final
// reply, QUIT). curl_global_init must have been called.
BareFigures BareTransfer(const std::string& mode, const std::string& url, const std::string& user,
                         const std::string& password, const std::string& localFile);
