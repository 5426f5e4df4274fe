#include "platform/Socket.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace platform {

qint64 UnacknowledgedBytes(qintptr socket) {
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(static_cast<int>(socket), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
#else
    // Winsock keeps no readable count of its send queue; an upload's progress then counts the
    // bytes handed to the system.
    Q_UNUSED(socket);
    return 0;
#endif
}

}  // namespace platform
