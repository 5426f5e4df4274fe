#pragma once

#include <QtGlobal>

// What differs per operating system about the sockets the FTP session holds. A socket is passed
// as the system's handle (a descriptor, or Winsock's SOCKET) widened to qintptr.
namespace platform {

// How many bytes written to a TCP socket this system has not yet sent on the network (still in its
// send queue), or 0 where the system does not tell (Windows).
qint64 UnsentBytes(qintptr socket);

// Makes the connection end with a reset (not the usual closing) when its socket is closed.
void ResetOnClose(qintptr socket);

// Resets a TCP connection now: nothing more is sent on it, neither by this side nor by whoever
// else holds the socket. True when that closed the socket (Windows): its holder must then not
// close it a second time.
bool ResetNow(qintptr socket);

// Closes a socket; 0 when that went well, as the system's own call returns.
int CloseSocket(qintptr socket);

// Whether the socket has something to read (or has ended) within `ms`.
bool Readable(qintptr socket, int ms);

// Sends bytes on a connected socket without raising a signal when the connection is broken;
// how many were sent, or -1.
qint64 Send(qintptr socket, const char* data, qint64 size);

// Receives up to `size` bytes; how many (0 when the connection ended), or -1.
qint64 Receive(qintptr socket, char* into, qint64 size);

}  // namespace platform
