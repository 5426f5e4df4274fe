// The limit of the program's design, in a process of its own (see BareTransfer.h).
// Usage:
//   calvanta_bare_libcurl upload URL USER PASSWORD LOCAL_FILE     (URL names the remote file)
//   calvanta_bare_libcurl download URL USER PASSWORD LOCAL_FILE
//   calvanta_bare_libcurl list URL USER PASSWORD LOCAL_FILE       (URL names the folder, with /)
// Prints "seconds=S cpu_seconds=C maxrss_kib=K"; the time is taken around the transfer
// (login, transfer, the server's final reply, QUIT), without the process start.

#include <curl/curl.h>

#include <cstdio>

#include "BareTransfer.h"
#include "ProcessCost.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: calvanta_bare_libcurl upload|download|list URL USER "
                     "PASSWORD LOCAL_FILE\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const BareFigures figures = BareTransfer(argv[1], argv[2], argv[3], argv[4], argv[5]);
    if (!figures.ok) {
        std::fprintf(stderr, "%s\n", figures.error.c_str());
        return 1;
    }
    std::printf("seconds=%.4f cpu_seconds=%.4f maxrss_kib=%ld\n", figures.seconds,
                figures.cpuSeconds, MaxRssKib());
    return 0;
}
