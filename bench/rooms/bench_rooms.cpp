// bench_rooms [seconds]: the room service in this process on a loopback port; members on eight client threads,
// each member sending a 10-a-second state report stamped with the send time. Every other member's arrival is
// one sample. Prints p50 and p99 of send-to-arrival and the service thread's CPU share of one core.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/room_frames.h"
#include "server/rooms/room_service.h"

using namespace brawl::rooms;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how long a state report takes from one member of a room, through the service, to
// another. main starts the service on its own thread and calls Run for rooms of 2, 16 and 100
// members. Run first joins them to one room, then client threads send on a schedule and read what
// comes back until a flag stops them. Sender and receiver share one process and one monotonic
// clock, so a NowNs value carried inside a report can be subtracted directly on arrival.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Run opens and closes fd. The buffer keeps a partial frame between reads, and nextSend is a NowNs
// time.
struct Member {
  int fd = -1;
  FrameBuffer in{1 << 20};
  std::int64_t nextSend = 0;
};

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Reports are small, so Nagle's algorithm could hold them back and add to the measured latency.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

void SendAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    // send may take only part of the data, so off advances by what went out. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a fatal SIGPIPE.
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      std::perror("send");
      std::exit(1);
    }
    off += static_cast<std::size_t>(n);
  }
}

// Reads frames until one of `kind` arrives (setup only).
void ReadUntil(Member& m, Kind kind) {
  char buf[65536];
  std::string p;
  while (true) {
    // Buffered frames are used up before the next recv. Frames behind the wanted one stay in m.in
    // for the measuring thread.
    while (m.in.Next(p) == FrameBuffer::Result::Frame)
      if (Reader(p).kind() == kind) return;
    ssize_t n = ::recv(m.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      std::fprintf(stderr, "setup: connection closed\n");
      std::exit(1);
    }
    m.in.Append(buf, static_cast<std::size_t>(n));
  }
}

struct Result {
  double p50_us, p99_us, max_us, cpu_share;
  std::size_t samples, expected;
};

Result Run(int port, RoomService& service, pthread_t serviceThread, int members, double seconds) {
  // Sized once and never grown: the client threads hold pointers into it.
  std::vector<Member> all(members);
  const std::string room = "bench" + std::to_string(members);
  for (auto& m : all) {
    m.fd = Connect(port);
    SendAll(m.fd, Writer(Kind::Hello).Text("bench").Text("m").Frame() + Writer(Kind::Join).Text(room).Frame());
    ReadUntil(m, Kind::Joined);
  }
  // Let the joins' notes arrive before the clock starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int threads = std::min(8, members);
  // One list per thread, so samples need no lock; they are merged after the joins.
  std::vector<std::vector<std::int64_t>> lat(threads);
  std::atomic<bool> stop{false};
  clockid_t cpu;
  // This clock counts the CPU time of the service thread alone, not of the client threads.
  pthread_getcpuclockid(serviceThread, &cpu);
  timespec c0;
  clock_gettime(cpu, &c0);
  const std::int64_t t0 = NowNs(), sendEnd = t0 + static_cast<std::int64_t>(seconds * 1e9);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::vector<Member*> mine;
      // Members are dealt out in strides: with 100 members and 8 threads, thread 3 gets 3, 11, 19
      // and so on up to 99.
      for (int i = t; i < members; i += threads) mine.push_back(&all[i]);
      // i * threads + t is the member's index in the room: of 16 members, number 9 first sends
      // 56.25 ms after t0.
      for (std::size_t i = 0; i < mine.size(); ++i)  // spread the sends over the 100 ms period
        mine[i]->nextSend = t0 + static_cast<std::int64_t>((i * threads + t) * 100'000'000LL / members);
      std::vector<pollfd> pfds;
      for (auto* m : mine) pfds.push_back({m->fd, POLLIN, 0});
      char buf[65536];
      std::string p;
      while (!stop.load(std::memory_order_relaxed)) {
        std::int64_t now = NowNs(), next = sendEnd + 1'000'000'000LL;
        for (auto* m : mine) {
          if (now < sendEnd && m->nextSend <= now) {
            std::string blob(8, '\0');
            std::memcpy(blob.data(), &now, 8);
            SendAll(m->fd, Writer(Kind::State).Blob(blob).Frame());
            // Counted from the planned time, not from now, so a late send does not shift the later
            // ones.
            m->nextSend += 100'000'000LL;
          }
          next = std::min(next, m->nextSend);
        }
        // Rounds down so poll does not sleep past a send: 3.7 ms left waits 3 ms. The 5 ms limit
        // keeps the stop flag checked often.
        const int wait = static_cast<int>(std::clamp<std::int64_t>((next - NowNs()) / 1'000'000, 0, 5));
        if (::poll(pfds.data(), pfds.size(), wait) <= 0) continue;
        for (std::size_t i = 0; i < pfds.size(); ++i) {
          if (!(pfds[i].revents & POLLIN)) continue;
          const ssize_t n = ::recv(pfds[i].fd, buf, sizeof buf, 0);
          if (n <= 0) continue;
          // Taken once per read and before decoding, so parsing time is not counted as latency.
          const std::int64_t arrived = NowNs();
          mine[i]->in.Append(buf, static_cast<std::size_t>(n));
          while (mine[i]->in.Next(p) == FrameBuffer::Result::Frame) {
            Reader r(p);
            if (r.kind() != Kind::MemberState) continue;
            // Skips the 32-bit field that comes before the blob.
            r.U32();
            const std::string b = r.Blob();
            std::int64_t sent;
            std::memcpy(&sent, b.data(), 8);
            lat[t].push_back(arrived - sent);
          }
        }
      }
    });
  // Sending ends after the given seconds; the extra half second lets the last reports arrive.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 0.5));
  stop = true;
  for (auto& th : pool) th.join();
  timespec c1;
  clock_gettime(cpu, &c1);
  const double wall = (NowNs() - t0) / 1e9;
  const double cpuS = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
  for (auto& m : all) ::close(m.fd);
  std::vector<std::int64_t> v;
  for (auto& l : lat) v.insert(v.end(), l.begin(), l.end());
  std::sort(v.begin(), v.end());
  auto q = [&](double f) {
    // Picks the value at index f * size, so 12000 samples give index 6000 for p50, and converts
    // nanoseconds to microseconds.
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(f * v.size()))] / 1e3;
  };
  (void)service;
  // Each report reaches everyone but its sender: 16 members over 5 seconds make 16 * 15 * 50 =
  // 12000 samples.
  const std::size_t expected =
      static_cast<std::size_t>(members) * (members - 1) * static_cast<std::size_t>(seconds * 10);
  return {q(0.5), q(0.99), v.empty() ? 0 : v.back() / 1e3, cpuS / wall, v.size(), expected};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  spdlog::set_level(spdlog::level::warn);
  RoomOptions o;
  o.port = 0;
  RoomService service(o);
  // Port 0 lets the system choose a free port. Binding comes before the thread starts because Run
  // needs the number to connect.
  const int port = service.bind();
  std::thread st([&] { service.run(); });
  std::printf("members  samples   expected  p50_us  p99_us  max_us  service_cpu\n");
  for (int n : {2, 16, 100}) {
    const Result r = Run(port, service, st.native_handle(), n, seconds);
    std::printf("%7d  %8zu  %9zu  %6.0f  %6.0f  %6.0f  %9.1f%%\n", n, r.samples, r.expected, r.p50_us, r.p99_us,
                r.max_us, r.cpu_share * 100);
    std::fflush(stdout);
  }
  service.stop();
  st.join();
  return 0;
}
