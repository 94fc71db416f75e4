// A fixed-body cpp-httplib server with brawl-server's tuning: what the HTTP layer alone can serve.
#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Answers GET and POST on every path with the same JSON body, so no routing, rules or storage add
// to the cost. The port and the thread count come from the command line, and the process serves
// until it is ended from outside.
int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 3900;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 128;
  // About the size of a squad answer.
  static const std::string body =
      R"({"id":11,"player_id":11,"card_0":1,"card_1":2,"card_2":3,"card_3":4,"card_4":5,"card_5":6,)"
      R"("note":"fixed body of the HTTP ceiling benchmark, the same library and settings as brawl-server"})";
  httplib::Server s;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100000);
  // httplib keeps its listening socket to itself, so the callback, run during bind_to_port, saves
  // the descriptor. The later listen call needs it to set a backlog of 1024.
  int listen_fd = -1;
  s.set_socket_options([&](socket_t fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = fd;
  });
  auto fixed = [](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
  s.Get(R"(/.*)", fixed);
  s.Post(R"(/.*)", fixed);
  if (!s.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "cannot bind 127.0.0.1:%d\n", port);
    return 1;
  }
  ::listen(listen_fd, 1024);
  std::printf("ceiling on 127.0.0.1:%d\n", port);
  // Flushed before the blocking call below, or a reader on a pipe would not see the line.
  std::fflush(stdout);
  s.listen_after_bind();
  return 0;
}
