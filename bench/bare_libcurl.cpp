// The limit of the program's design: one bare libcurl transfer of the same file, with the same
// buffer sizes as the program's session (512 KiB receive buffer, 64 KiB for a listing, 512 KiB
// upload chunks), read from and written to the file with plain system calls, no event loop, no
// status, no yields.
// Usage:
//   calvanta_bare_libcurl upload URL USER PASSWORD LOCAL_FILE     (URL names the remote file)
//   calvanta_bare_libcurl download URL USER PASSWORD LOCAL_FILE
//   calvanta_bare_libcurl list URL USER PASSWORD LOCAL_FILE       (URL names the folder, with /)
// Prints "seconds=S cpu_seconds=C maxrss_kib=K"; the time is taken around the transfer
// (login, transfer, the server's final reply, QUIT), without the process start.

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ProcessCost.h"

namespace {
constexpr long kReceiveBuffer = 512 * 1024;  // the program's CURLOPT_BUFFERSIZE
constexpr long kListingBuffer = 64 * 1024;   // the same for a listing
constexpr long kUploadChunk = 512 * 1024;    // the program's pushed chunk

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

size_t ReadFile(char* buffer, size_t size, size_t count, void* fd) {
    const ssize_t got = ::read(*static_cast<int*>(fd), buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

size_t WriteFile(char* data, size_t size, size_t count, void* fd) {
    size_t done = 0;
    while (done < size * count) {
        const ssize_t put = ::write(*static_cast<int*>(fd), data + done, size * count - done);
        if (put <= 0) {
            return 0;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: calvanta_bare_libcurl upload|download|list URL USER "
                     "PASSWORD LOCAL_FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const bool upload = mode == "upload";
    int fd =
        upload ? ::open(argv[5], O_RDONLY) : ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[5]);
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, argv[2]);
    curl_easy_setopt(easy, CURLOPT_USERNAME, argv[3]);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, argv[4]);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, mode == "list" ? kListingBuffer : kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadChunk);
    if (upload) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadFile);
        curl_easy_setopt(easy, CURLOPT_READDATA, &fd);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fd);
    }
    const double cpuBefore = CpuSeconds();
    const double start = Now();
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);  // QUIT, as the program's session sends it before "Done."
    ::close(fd);
    const double seconds = Now() - start;
    const double cpu = CpuSeconds() - cpuBefore;
    if (result != CURLE_OK) {
        std::fprintf(stderr, "%s: %s\n", argv[2], curl_easy_strerror(result));
        return 1;
    }
    std::printf("seconds=%.4f cpu_seconds=%.4f maxrss_kib=%ld\n", seconds, cpu, MaxRssKib());
    return 0;
}
