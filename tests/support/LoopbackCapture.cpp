#include "tests/support/LoopbackCapture.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kPollMs = 20;
// Packets read in one go before the reader looks at its stop flag again.
constexpr int kPacketsPerRound = 10000;

// Packets of every protocol, starting at their network header.
int OpenPacketSocket() {
    return ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
}

int Port(const unsigned char* at) {
    return (at[0] << 8) | at[1];
}

}  // namespace

QString LoopbackCapture::UnavailableReason() {
    const int fd = OpenPacketSocket();
    if (fd < 0)
        return QStringLiteral("capturing loopback traffic needs root (CAP_NET_RAW)");
    ::close(fd);
    return {};
}

LoopbackCapture::LoopbackCapture(int port, int firstDataPort, int lastDataPort)
    : port_(port), firstDataPort_(firstDataPort), lastDataPort_(lastDataPort) {
    socket_ = OpenPacketSocket();
    if (socket_ < 0)
        return;
    sockaddr_ll loopback{};
    loopback.sll_family = AF_PACKET;
    loopback.sll_protocol = htons(ETH_P_ALL);
    loopback.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    ::bind(socket_, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback);
    // Room for bursts of other tests' traffic while the reader is not scheduled.
    const int buffer = 32 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    reader_ = std::thread([this] { Read(); });
}

LoopbackCapture::~LoopbackCapture() {
    Stop();
}

void LoopbackCapture::Stop() {
    if (socket_ < 0)
        return;
    stop_ = true;
    reader_.join();
    tpacket_stats stats{};
    socklen_t size = sizeof stats;
    if (::getsockopt(socket_, SOL_PACKET, PACKET_STATISTICS, &stats, &size) == 0)
        drops_ += stats.tp_drops;
    ::close(socket_);
    socket_ = -1;
}

void LoopbackCapture::Read() {
    std::vector<unsigned char> buffer(256 * 1024);
    // After the stop flag, one more round reads what is still queued.
    for (bool last = false; !last;) {
        last = stop_;
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        for (int n = 0; n < kPacketsPerRound; ++n) {
            sockaddr_ll from{};
            socklen_t fromSize = sizeof from;
            const ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (got < 0)
                break;
            // Loopback shows each packet twice, going out and coming in.
            if (from.sll_pkttype != PACKET_OUTGOING)
                Take(buffer.data(), got);
        }
    }
}

void LoopbackCapture::Take(const unsigned char* packet, qsizetype size) {
    qsizetype tcp = 0, end = 0;
    QByteArray source, destination;
    if (size >= 20 && packet[0] >> 4 == 4 && packet[9] == IPPROTO_TCP) {
        tcp = (packet[0] & 0x0f) * 4;
        end = (packet[2] << 8) | packet[3];
        source = QByteArray(reinterpret_cast<const char*>(packet + 12), 4).toHex();
        destination = QByteArray(reinterpret_cast<const char*>(packet + 16), 4).toHex();
    } else if (size >= 40 && packet[0] >> 4 == 6 && packet[6] == IPPROTO_TCP) {
        tcp = 40;
        end = 40 + ((packet[4] << 8) | packet[5]);
        source = QByteArray(reinterpret_cast<const char*>(packet + 8), 16).toHex();
        destination = QByteArray(reinterpret_cast<const char*>(packet + 24), 16).toHex();
    } else {
        return;
    }
    end = end <= tcp ? size : std::min(end, size);  // a length of 0: a segment larger than 64 KiB
    if (end < tcp + 20)
        return;
    const int from = Port(packet + tcp), to = Port(packet + tcp + 2);
    const auto watched = [this](int p) {
        return p == port_ || (p >= firstDataPort_ && p <= lastDataPort_);
    };
    if (!watched(from) && !watched(to))
        return;
    const qsizetype payload = tcp + (packet[tcp + 12] >> 4) * 4;
    if (payload < end) {
        streams_[source + ':' + QByteArray::number(from) + '>' + destination + ':' +
                 QByteArray::number(to)]
            .append(reinterpret_cast<const char*>(packet + payload), end - payload);
    }
}

bool LoopbackCapture::Holds(const QByteArray& bytes) const {
    return std::any_of(streams_.cbegin(), streams_.cend(),
                       [&](const auto& stream) { return stream.second.contains(bytes); });
}

qint64 LoopbackCapture::Bytes() const {
    qint64 total = 0;
    for (const auto& stream : streams_)
        total += stream.second.size();
    return total;
}
