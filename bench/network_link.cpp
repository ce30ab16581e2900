// Helpers of bench/network.sh, which has no netem qdisc to shape a link with.
//
//   bench_network_link link NS_A DEV_A NS_B DEV_B MBIT ONE_WAY_MS
//     Creates a TUN device in each of two named network namespaces and forwards every packet
//     between them as a link of MBIT megabits per second (0: unlimited) with ONE_WAY_MS of
//     delay would: a packet leaves once the link has serialised it at the rate and arrives the
//     delay later. What waits beyond one bandwidth-delay product is dropped, as a router's
//     queue would. Prints "ready" once both devices exist; the devices go with the process.
//
//   bench_network_link cut LISTEN_PORT UPSTREAM_PORT BYTES
//     A TCP relay to 127.0.0.1:UPSTREAM_PORT that resets the first connection whose answer
//     reaches BYTES, after exactly BYTES: a connection broken in the middle of a download.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_network_link: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// setns moves the calling thread, and a TUN device is created in the namespace the thread is in at
// that moment. The descriptor stays tied to its device after the next call moves the thread on, so
// one thread can serve both ends. The thread is not moved back.
int OpenTun(const std::string& netns, const std::string& device) {
    const int nsFd = ::open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
        Fail("entering namespace " + netns);
    }
    ::close(nsFd);
    // Non-blocking because Receive reads until nothing is left; a blocking read would stall both
    // directions there.
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail("/dev/net/tun");
    }
    ifreq request{};
    // IFF_NO_PI leaves out the extra header before each packet, so the length read is the packet's
    // own size and the bytes can be written to the other device unchanged.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The request is zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // null-terminated.
    std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        Fail("creating " + device);
    }
    return fd;
}

struct Packet {
    Clock::time_point due;
    std::vector<char> bytes;
};

// One direction of the link.
class Direction {
public:
    // The queue limit is a waiting time, not a byte count: twice the one-way delay, but at least
    // 10 ms. With 20 ms one way it is 40 ms, which at 100 Mbit/s is 500,000 bytes; with 2 ms it is
    // raised from 4 to 10 ms. An unlimited link never consults it.
    Direction(int from, int to, double bitsPerSecond, Nanos delay)
        : m_from(from),
          m_to(to),
          m_bitsPerSecond(bitsPerSecond),
          m_delay(delay),
          m_queueLimit(bitsPerSecond > 0
                           ? std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(
                                 std::max(0.01, 2.0 * delay.count() / 1e9)))
                           : Nanos::max()) {}

    void Receive(Clock::time_point now) {
        // Each read returns one packet, and 64 KiB holds the largest IPv4 packet, so none is cut
        // short.
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_from, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            Clock::time_point leaves = now;
            if (m_bitsPerSecond > 0) {
                // A packet starts when the link has finished the ones before it, or at once on an
                // idle link, where m_busyUntil lies in the past.
                const Clock::time_point start = std::max(now, m_busyUntil);
                // A dropped packet leaves m_busyUntil as it was, so it uses up no link time.
                if (start - now > m_queueLimit) {
                    continue;  // the queue is full: dropped
                }
                // Bytes times 8 bits times 1e9 ns, over the rate: 1500 bytes at 100 Mbit/s occupy
                // the link for 120,000 ns.
                m_busyUntil = start + Nanos(static_cast<std::int64_t>(static_cast<double>(got) *
                                                                      8e9 / m_bitsPerSecond));
                leaves = m_busyUntil;
            }
            // Departure times never go backwards and the delay is constant, so the queue stays
            // sorted by due time. Deliver and NextDue rely on this when they look at the front
            // alone.
            m_queue.push_back({leaves + m_delay, std::vector<char>(buffer, buffer + got)});
        }
    }

    void Deliver(Clock::time_point now) {
        while (!m_queue.empty() && m_queue.front().due <= now) {
            const auto& bytes = m_queue.front().bytes;
            if (::write(m_to, bytes.data(), bytes.size()) < 0 && errno != EAGAIN) {
                // a packet the receiving side refuses is lost, as on a wire
            }
            m_queue.pop_front();
        }
    }

    // When the next packet is due, or max() when none waits.
    Clock::time_point NextDue() const {
        return m_queue.empty() ? Clock::time_point::max() : m_queue.front().due;
    }

private:
    int m_from;
    int m_to;
    double m_bitsPerSecond;
    Nanos m_delay;
    Nanos m_queueLimit;
    Clock::time_point m_busyUntil{};
    std::deque<Packet> m_queue;
};

int RunLink(char** argv) {
    const int a = OpenTun(argv[0], argv[1]);
    const int b = OpenTun(argv[2], argv[3]);
    const double bits = std::atof(argv[4]) * 1e6;
    const Nanos delay(static_cast<std::int64_t>(std::atof(argv[5]) * 1e6));
    Direction aToB(a, b, bits, delay);
    Direction bToA(b, a, bits, delay);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point next = std::min(aToB.NextDue(), bToA.NextDue());
        timespec wait{1, 0};
        if (next != Clock::time_point::max()) {
            // A packet may have fallen due since the clock was read; clamping to 0 keeps a
            // negative timeout from ppoll, which would reject it. 1.5 s becomes {1, 500000000}.
            const auto left = std::max(Nanos(0), std::chrono::duration_cast<Nanos>(next - now));
            wait = {static_cast<time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
        }
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) {
            Fail("poll");
        }
        // The wait may have been long, so the clock is read anew. Receiving before delivering lets
        // a packet with no delay on an unlimited link leave in the same turn.
        const Clock::time_point after = Clock::now();
        if (fds[0].revents & POLLIN) {
            aToB.Receive(after);
        }
        if (fds[1].revents & POLLIN) {
            bToA.Receive(after);
        }
        aToB.Deliver(after);
        bToA.Deliver(after);
    }
}

// Shared by every Relay thread, so one connection is cut in the life of the process and later
// ones, such as a retry, pass whole.
std::atomic<bool> g_cutDone{false};

// Lingering with a zero timeout makes close send a reset instead of an orderly end, so the peer
// sees a broken connection and not the end of the data.
void ResetAndClose(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Runs on its own thread and owns client: each way out closes both sockets.
void Relay(int client, int upstreamPort, std::uint64_t cutAt) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(upstreamPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (upstream < 0 ||
        ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ResetAndClose(client);
        if (upstream >= 0) {
            ::close(upstream);
        }
        return;
    }
    const int one = 1;
    ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buffer(256 * 1024);
    std::uint64_t answered = 0;
    bool clientOpen = true;
    for (;;) {
        pollfd fds[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                         {upstream, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            break;
        }
        if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = ::read(client, buffer.data(), buffer.size());
            if (got <= 0) {
                // The client has finished sending, but its answer may still be on the way. Only
                // the upstream's write side is shut, and the loop goes on relaying the answer.
                clientOpen = false;
                ::shutdown(upstream, SHUT_WR);
            } else if (::send(upstream, buffer.data(), got, MSG_NOSIGNAL) != got) {
                break;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::size_t want = buffer.size();
            const bool mayCut = !g_cutDone.load();
            // Reading no more than what is left before the cut makes the count exact: with cutAt
            // 1,000,000 and 900,000 answered, 100,000 is asked for instead of 262,144. While
            // mayCut holds, answered is at most cutAt, so the unsigned subtraction cannot wrap.
            if (mayCut && cutAt - answered < want) {
                want = static_cast<std::size_t>(cutAt - answered);
            }
            const ssize_t got = ::read(upstream, buffer.data(), want);
            if (got <= 0) {
                break;
            }
            // MSG_NOSIGNAL turns a vanished peer into an error return; SIGPIPE would end the
            // process and every other relay with it.
            if (::send(client, buffer.data(), got, MSG_NOSIGNAL) != got) {
                break;
            }
            answered += static_cast<std::uint64_t>(got);
            // Two connections can reach the limit together; exchange lets just one of them see
            // false and be reset, and the other carries on uncut.
            if (mayCut && answered >= cutAt && !g_cutDone.exchange(true)) {
                ResetAndClose(client);
                ResetAndClose(upstream);
                return;
            }
        }
    }
    ::close(client);
    ::close(upstream);
}

int RunCut(char** argv) {
    const int port = std::atoi(argv[0]);
    const int upstreamPort = std::atoi(argv[1]);
    const std::uint64_t cutAt = std::strtoull(argv[2], nullptr, 10);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        Fail("listening");
    }
    // Printed once listen has succeeded and flushed at once, since output to a pipe is buffered:
    // whoever waits for the line can connect straight away.
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // The arguments are copied into the detached thread, so a relay depends on no local of
            // this loop.
            std::thread(Relay, client, upstreamPort, cutAt).detach();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // Eight counts the program name, the mode and six values; argv + 2 makes the first value index
    // 0 in RunLink, and likewise in RunCut.
    if (mode == "link" && argc == 8) {
        return RunLink(argv + 2);
    }
    if (mode == "cut" && argc == 5) {
        return RunCut(argv + 2);
    }
    std::fprintf(stderr,
                 "usage: bench_network_link link NS_A DEV_A NS_B DEV_B MBIT ONE_WAY_MS\n"
                 "       bench_network_link cut LISTEN_PORT UPSTREAM_PORT BYTES\n");
    return 2;
}
