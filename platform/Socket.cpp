#include "platform/Socket.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace platform {

namespace {

#ifdef Q_OS_WIN
using Handle = SOCKET;
using Length = int;
constexpr int kNoSignal = 0;  // Winsock raises no signal on a broken connection
#else
using Handle = int;
using Length = size_t;
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

Handle ToHandle(qintptr socket) {
    return static_cast<Handle>(socket);
}

}  // namespace

qint64 UnsentBytes(qintptr socket) {
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(static_cast<int>(socket), SIOCOUTQNSD, &queued) != 0 || queued < 0)
        return 0;
    return queued;
#else
    // Winsock keeps no readable count of its send queue; an upload's progress then counts the
    // bytes handed to the system.
    Q_UNUSED(socket);
    return 0;
#endif
}

void ResetOnClose(qintptr socket) {
    const linger reset{1, 0};
    ::setsockopt(ToHandle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
}

bool ResetNow(qintptr socket) {
    ResetOnClose(socket);
#ifdef Q_OS_WIN
    // Winsock has no way to reset a connection but closing its socket. Whoever else holds the
    // socket closes it later and must then leave it alone; what it sends on it meanwhile fails.
    closesocket(ToHandle(socket));
    return true;
#else
    // Dissolving the association resets the connection and leaves the socket open for its holder.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(ToHandle(socket), &unspecified, sizeof unspecified);
    return false;
#endif
}

int CloseSocket(qintptr socket) {
#ifdef Q_OS_WIN
    return closesocket(ToHandle(socket));
#else
    return ::close(ToHandle(socket));
#endif
}

bool Readable(qintptr socket, int ms) {
#ifdef Q_OS_WIN
    WSAPOLLFD p{ToHandle(socket), POLLRDNORM, 0};
    return WSAPoll(&p, 1, ms) > 0;
#else
    pollfd p{ToHandle(socket), POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
#endif
}

qint64 Send(qintptr socket, const char* data, qint64 size) {
    return ::send(ToHandle(socket), data, static_cast<Length>(size), kNoSignal);
}

qint64 Receive(qintptr socket, char* into, qint64 size) {
    return ::recv(ToHandle(socket), into, static_cast<Length>(size), 0);
}

}  // namespace platform
