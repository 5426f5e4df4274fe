#include "tests/support/LoopbackCapture.h"

#include <QtGlobal>
#include <algorithm>

#ifdef Q_OS_WIN

// Windows (under Wine) has no packet socket: the tests that would record the wire skip.
QString LoopbackCapture::UnavailableReason() {
    return QStringLiteral(
        "capturing loopback traffic needs a Linux packet socket, which a Windows "
        "test program under Wine cannot open");
}
LoopbackCapture::LoopbackCapture(int, int, int) {}
LoopbackCapture::~LoopbackCapture() = default;
void LoopbackCapture::Stop() {}

#else

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 20;
// Packets read in one go before the reader looks at its stop flag again.
constexpr int kPacketsPerRound = 10000;

// A packet socket that hands over packets starting at their network header; none yet, until it
// is bound to a protocol.
int OpenPacketSocket() {
    return ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// A kernel filter that lets through each TCP packet to or from `port` or a port from `first` to
// `last` once (loopback shows each packet going out and coming in), IPv4 or IPv6. Other tests'
// traffic never reaches the socket's buffer, so that the recording keeps up while the machine
// is busy.
std::vector<sock_filter> PortFilter(int port, int first, int last) {
    enum : __u8 { kIpv6 = 10, kPorts = 13, kDestination = 17, kAccept = 21, kReject = 22 };
    std::vector<sock_filter> code;
    const auto jump = [&code](__u16 test, __u32 value, __u8 yes, __u8 no) {
        const auto at = static_cast<__u8>(code.size() + 1);
        code.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, value,
                                static_cast<__u8>(yes ? yes - at : 0),
                                static_cast<__u8>(no ? no - at : 0)));
    };
    const auto step = [&code](__u16 op, __u32 k) { code.push_back(BPF_STMT(op, k)); };
    step(BPF_LD | BPF_W | BPF_ABS, SKF_AD_OFF + SKF_AD_PKTTYPE);  // 0
    jump(BPF_JEQ, PACKET_OUTGOING, kReject, 0);
    step(BPF_LD | BPF_B | BPF_ABS, 0);  // IP version
    step(BPF_ALU | BPF_RSH | BPF_K, 4);
    jump(BPF_JEQ, 6, kIpv6, 0);
    jump(BPF_JEQ, 4, 0, kReject);       // 5
    step(BPF_LD | BPF_B | BPF_ABS, 9);  // IPv4 protocol
    jump(BPF_JEQ, IPPROTO_TCP, 0, kReject);
    step(BPF_LDX | BPF_B | BPF_MSH, 0);  // header length
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JA, kPorts - 10, 0, 0));
    step(BPF_LD | BPF_B | BPF_ABS, 6);  // 10: IPv6 next header
    jump(BPF_JEQ, IPPROTO_TCP, 0, kReject);
    step(BPF_LDX | BPF_IMM, 40);
    for (const __u32 offset : {0u, 2u}) {  // 13: source port, 17: destination port
        step(BPF_LD | BPF_H | BPF_IND, offset);
        jump(BPF_JEQ, static_cast<__u32>(port), kAccept, 0);
        jump(BPF_JGE, static_cast<__u32>(first), 0, offset == 0 ? kDestination : kReject);
        jump(BPF_JGT, static_cast<__u32>(last), offset == 0 ? kDestination : kReject, kAccept);
    }
    step(BPF_RET | BPF_K, 0x40000);  // 21: the whole packet
    step(BPF_RET | BPF_K, 0);        // 22
    return code;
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

LoopbackCapture::LoopbackCapture(int port, int firstDataPort, int lastDataPort) {
    socket_ = OpenPacketSocket();
    if (socket_ < 0)
        return;
    std::vector<sock_filter> code = PortFilter(port, firstDataPort, lastDataPort);
    const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
    ::setsockopt(socket_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
    // Room for the session's own bursts while the reader is not scheduled.
    const int buffer = 32 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_ll loopback{};
    loopback.sll_family = AF_PACKET;
    loopback.sll_protocol = htons(ETH_P_ALL);
    loopback.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    ::bind(socket_, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback);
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
            const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0)
                break;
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
    const qsizetype payload = tcp + (packet[tcp + 12] >> 4) * 4;
    if (payload < end) {
        streams_[source + ':' + QByteArray::number(from) + '>' + destination + ':' +
                 QByteArray::number(to)]
            .append(reinterpret_cast<const char*>(packet + payload), end - payload);
    }
}

#endif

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
