#include "BareTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ProcessCost.h"
#include "ftp/Tuning.h"

namespace {
using namespace tuning;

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

// Whether curl has a socket to wait on.
bool HasSocket(CURLM* multi) {
    fd_set sets[3];
    for (fd_set& set : sets) {
        FD_ZERO(&set);
    }
    int maxFd = -1;
    curl_multi_fdset(multi, &sets[0], &sets[1], &sets[2], &maxFd);
    return maxFd >= 0;
}

// Lets curl work until the transfer has ended, waiting on the network as the program's session
// does: up to kHookIntervalMs, but only kNoSocketWaitMs while curl has no socket to wait on.
// curl_easy_perform waits out a timer of curl's there instead: right after the server named the
// data connection's port, curl opens that connection only at its next call, and on pure-ftpd
// about a quarter of easy_perform's transfers stood still there for 0.2 s, which the program
// never does.
CURLcode Drive(CURLM* multi) {
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
            }
        }
        if (running > 0) {
            curl_multi_poll(multi, nullptr, 0,
                            static_cast<int>(HasSocket(multi) ? kHookIntervalMs : kNoSocketWaitMs),
                            nullptr);
        }
    }
    return result;
}
}  // namespace

BareFigures BareTransfer(const std::string& mode, const std::string& url, const std::string& user,
                         const std::string& password, const std::string& localFile) {
    BareFigures figures;
    const bool upload = mode == "upload";
    int fd = upload ? ::open(localFile.c_str(), O_RDONLY)
                    : ::open(localFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        figures.error = localFile + ": " + std::strerror(errno);
        return figures;
    }
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                     mode == "list"       ? kListingBuffer
                     : mode == "download" ? kDownloadBuffer
                                          : kCurlBuffer);
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kPushChunk));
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
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, easy);
    const CURLcode result = Drive(multi);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);  // QUIT, as the program's session sends it before "Done."
    ::close(fd);
    figures.seconds = Now() - start;
    figures.cpuSeconds = CpuSeconds() - cpuBefore;
    figures.ok = result == CURLE_OK;
    if (!figures.ok) {
        figures.error = url + ": " + curl_easy_strerror(result);
    }
    return figures;
}
