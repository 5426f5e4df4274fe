#pragma once

// The pieces the test server fixtures (FtpServer, SftpServer) share to run a server program:
// files, processes, ports. On Windows, where the servers run behind the server broker
// (tests/support/broker), ReadAll, WriteAll and the broker's client side.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#ifndef Q_OS_WIN
#include <sys/types.h>
#endif

namespace serverprocess {

// The whole file, or nothing when it cannot be read.
QByteArray ReadAll(const QString& path);
// Replaces the file's contents; false when it could not be written whole.
bool WriteAll(const QString& path, const QByteArray& data);

#ifdef Q_OS_WIN

// A connection to the server broker at the port CALVANTA_TEST_SERVER_BROKER names, or 0 (none
// is running, or it does not answer). Each started server lives as long as its connection.
quintptr ConnectToBroker();
// Sends one request (each field percent-encoded) and returns the answer's fields, decoded;
// empty when the broker did not answer in time.
QList<QByteArray> AskBroker(quintptr connection, const QList<QByteArray>& request);
void CloseBroker(quintptr connection);
// The broker's "reasons", asked once per test program: why vsftpd cannot run, why ::1 cannot
// be served, why sshd cannot run (each empty when it can). Empty when no broker answers.
const QList<QByteArray>& BrokerReasons();

#else

// Starts a program in a process group of its own (so that its children can be stopped with it),
// stdout and stderr into `logPath`. It dies with the test program. Returns its PID, or 0.
pid_t Spawn(const QStringList& command, const QString& logPath);
// Whether the child has ended (and is reaped).
bool Ended(pid_t pid);
// Stops a server: its children and its process group first, then the master itself, SIGTERM and
// after a grace period SIGKILL.
void Stop(pid_t pid);
// A TCP socket connected to host:port (an IPv4 or IPv6 literal), or -1.
int ConnectTo(const QString& host, int port);
// Connects to host:port and, unless `greetingExpected` is false, waits for a first line that
// starts with `greeting`. Gives up when `since` passes `deadlineMs`.
bool Probe(const QString& host, int port, bool greetingExpected, const QElapsedTimer& since,
           int deadlineMs, const QByteArray& greeting = QByteArrayLiteral("220"));
// Waits (at most deadlineMs) until a server may listen on host:port again, as it does with
// SO_REUSEADDR; false when the port stayed taken.
bool WaitListenable(const QString& host, int port, int deadlineMs);
// Whether nothing is bound to 127.0.0.1:port.
bool PortFree(int port);
// A run of `count` free ports below the kernel's ephemeral range (so that no outgoing connection
// takes one meanwhile). 0 when none was found.
int FreePortRun(int count);
// Runs a program with `input` on its stdin and its output discarded; true when it exits with 0.
bool RunQuiet(const QStringList& command, const QByteArray& input = QByteArray());
// A self-signed certificate and its key for a TLS server, made in `folder` (cert.pem, key.pem),
// replacing those that were there.
bool MakeCertificate(const QString& folder);
// Makes `name` a system user (no home folder made, no login shell) unless it exists, points its
// home at `home` when its own cannot be entered, and sets its password unless that is empty.
bool PrepareSystemUser(const char* name, const QString& home, const QString& password);
// Hands `folder` and everything below it to the system user `name`.
void GiveToUser(const QString& folder, const char* name);

#endif

}  // namespace serverprocess
