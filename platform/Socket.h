#pragma once

#include <QtGlobal>

// What differs per operating system about the sockets the FTP session holds.
namespace platform {

// How many bytes written to a TCP socket the other side has not yet acknowledged (still in this
// system's send queue, sent or not), or 0 where the system does not tell (Windows).
qint64 UnacknowledgedBytes(qintptr socket);

}  // namespace platform
