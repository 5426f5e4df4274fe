#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

// Records every byte that crosses the loopback interface on TCP connections to or from a range
// of ports (an FTP server's control port and its passive data ports), from construction until
// Stop(): what the program and the server said to each other on the control connection and on
// every data connection, each direction of each connection as one stream. It reads the interface
// with a packet socket, which needs root (CAP_NET_RAW), through a kernel filter for those ports.
class LoopbackCapture {
  public:
    // Why no capture can run here, or empty when it can.
    static QString UnavailableReason();

    // Starts recording connections where either side has `port` or a port from `firstDataPort`
    // to `lastDataPort`.
    LoopbackCapture(int port, int firstDataPort, int lastDataPort);
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // Ends the recording once every packet already sent has been read.
    void Stop();
    // Whether one stream holds these bytes in one piece.
    bool Holds(const QByteArray& bytes) const;
    // Bytes recorded in all; packets the kernel dropped because the reader fell behind.
    qint64 Bytes() const;
    unsigned Drops() const { return drops_; }

  private:
    void Read();
    void Take(const unsigned char* packet, qsizetype size);

    int socket_ = -1;
    std::atomic<bool> stop_{false};
    unsigned drops_ = 0;
    std::map<QByteArray, QByteArray> streams_;  // "source > destination" -> bytes in order
    std::thread reader_;
};
