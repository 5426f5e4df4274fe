// Holds every packet of a netfilter queue for a fixed time before letting it pass: a link with
// latency for bench/roundtrips.sh, on a kernel without the netem queueing discipline. Packets
// leave in the order they came (the delay is the same for each). Runs until SECONDS passed.
// Usage: calvanta_delay_queue QUEUE_NUMBER DELAY_MS SECONDS

// The C library's socket headers first: the kernel's, which the queue library brings, then
// leave out what these define already.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
    uint32_t id;
    Clock::time_point due;
};

std::deque<Held> held;
std::chrono::milliseconds delay{0};

int OnPacket(nfq_q_handle*, nfgenmsg*, nfq_data* packet, void*) {
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet);
    if (header != nullptr)
        held.push_back({ntohl(header->packet_id), Clock::now() + delay});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: calvanta_delay_queue QUEUE_NUMBER DELAY_MS SECONDS\n");
        return 2;
    }
    const auto queueNumber = static_cast<uint16_t>(std::atoi(argv[1]));
    delay = std::chrono::milliseconds(std::atoi(argv[2]));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    nfq_handle* handle = nfq_open();
    if (handle == nullptr) {
        std::perror("nfq_open");
        return 1;
    }
    nfq_q_handle* queue = nfq_create_queue(handle, queueNumber, &OnPacket, nullptr);
    if (queue == nullptr || nfq_set_mode(queue, NFQNL_COPY_META, 0) < 0) {
        std::perror("nfq_create_queue");
        return 1;
    }
    nfq_set_queue_maxlen(queue, 100000);
    const int fd = nfq_fd(handle);
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[65536];
    while (Clock::now() < end) {
        const Clock::time_point now = Clock::now();
        while (!held.empty() && held.front().due <= now) {
            nfq_set_verdict(queue, held.front().id, NF_ACCEPT, 0, nullptr);
            held.pop_front();
        }
        int waitMs = 100;
        if (!held.empty()) {
            waitMs = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(held.front().due - now).count());
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) > 0) {
            const auto got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                nfq_handle_packet(handle, buffer, static_cast<int>(got));
        }
    }
    for (const Held& h : held)
        nfq_set_verdict(queue, h.id, NF_ACCEPT, 0, nullptr);
    nfq_destroy_queue(queue);
    nfq_close(handle);
    return 0;
}
