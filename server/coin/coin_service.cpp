// The reward message's TCP server on Boost.Asio: a waiting connection holds a socket and two timers, no thread;
// the grant itself runs on a small pool.
#include "server/coin/coin_service.h"

#include "server/web/connection_table.h"

#include <spdlog/spdlog.h>

#include <boost/asio.hpp>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "protocol/coin_message.h"

namespace brawl::coin {
namespace {

using protocol::coin::kMaxMessage;

// Log lines quote what the sender wrote, so bytes outside 0x20 to 0x7e become '?': "1:5:2\n" is
// logged as "1:5:2?" and cannot start a line of its own.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  return out;
}

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

}  // namespace

// Turns exceptions from the grant into answer lines, so the sender hears back even when it fails.
// Rule refusals carry their own text; other failures are logged in detail and answered in general
// terms.
std::string handle_message(rules::Game& game, std::string_view message) {
  const std::optional<protocol::coin::CoinMessage> m = protocol::coin::ReadMessage(message);
  if (!m) {
    spdlog::warn("coin: refused malformed message \"{}\"", printable(message));
    return protocol::coin::WriteRefused("malformed message: expected user_win:amount:user_lose");
  }
  try {
    auto g = game.grant_reward(m->user_win, m->amount, m->user_lose);
    spdlog::info("coin: credited {} to player_id={} balance={}", g.amount, g.player_id, g.balance);
    return protocol::coin::WriteCredited(g.amount, g.player_id, g.balance);
  } catch (const rules::RuleError& e) {
    spdlog::warn("coin: refused \"{}\": {}", printable(message), e.what());
    return protocol::coin::WriteRefused(e.what());
  } catch (const std::exception& e) {
    spdlog::error("coin: \"{}\" failed: {}", printable(message), e.what());
    return protocol::coin::WriteRefused("service unavailable, try again");
  }
}

class Session;

// The timer, acceptor and work guard are built on ioc, so ioc must stay declared before them:
// members are constructed in declaration order and destroyed in reverse.
struct CoinService::Impl {
  Impl(rules::Game& g, CoinOptions o)
      : game(g), opt(std::move(o)), pool(4), acceptor(ioc), guard(asio::make_work_guard(ioc)), accept_pause(ioc) {}
  void accept();
  void out_of_descriptors(const boost::system::error_code& ec);

  rules::Game& game;
  CoinOptions opt;
  asio::io_context ioc;
  asio::thread_pool pool;  // grants (database work)
  tcp::acceptor acceptor;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  web::ConnectionTable<Session> connections{opt.max_connections, opt.max_per_address};
  // Held by run() while it checks stop_requested and starts, and by stop() while it sets the flag,
  // so a stop that comes first makes run() return at once.
  std::mutex run_mu;
  bool stop_requested = false, bound = false;
  asio::steady_timer accept_pause;
  int backoff_ms = 0;
  long long failed_accepts = 0;
  std::chrono::steady_clock::time_point last_descriptor_log{};
};

// One connection, from start() through read() and finish() to reply() and close(). Pending
// handlers hold a shared_ptr to it, so it lives until the last of them has run. The socket and
// timers share one strand, and done_ lets just one of finish() and drop() choose the answer.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(CoinService::Impl& s, tcp::socket sock, std::string address)
      : s_(s),
        sock_(std::move(sock)),
        quiet_(sock_.get_executor()),
        deadline_(sock_.get_executor()),
        address_(std::move(address)),
        opened_(Clock::now()) {}
  ~Session() { s_.connections.Forget(this); }
  const std::string& address() const { return address_; }
  Clock::time_point opened() const { return opened_; }

  void start() {
    // Set once for the receiving phase and not renewed by data, unlike quiet_. With the defaults,
    // a sender that trickles a byte every 100 ms never reaches the 150 ms silence but is cut off
    // at 3000 ms.
    deadline_.expires_after(std::chrono::milliseconds(s_.opt.deadline_ms));
    deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->finish();
    });
    read();
  }

  // From any thread: answers "busy" and closes, unless its message is being settled already.
  void drop() {
    asio::post(sock_.get_executor(), [self = shared_from_this()] {
      if (self->done_) return;
      self->done_ = true;
      self->cancel();
      self->reply(protocol::coin::WriteRefused("busy, try again"));
    });
  }

 private:
  void read() {
    sock_.async_read_some(asio::buffer(chunk_),
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                            if (self->done_) return;
                            if (ec) return self->finish();  // the sender finished (or failed): settle what arrived
                            self->buf_.append(self->chunk_, n);
                            if (self->buf_.size() > kMaxMessage) return self->finish();
                            self->quiet_.expires_after(std::chrono::milliseconds(self->s_.opt.quiet_ms));
                            self->quiet_.async_wait([self](boost::system::error_code e) {
                              if (!e) self->finish();
                            });
                            self->read();
                          });
  }

  void cancel() {
    boost::system::error_code ec;
    quiet_.cancel();
    deadline_.cancel();
    sock_.cancel(ec);
  }

  // Reached from the silence, the deadline, the end of the stream or an oversized message,
  // whichever comes first. done_ is set before cancel() so the handlers that follow find the
  // session settled.
  void finish() {
    if (done_) return;
    done_ = true;
    cancel();
    if (buf_.size() > kMaxMessage) {
      spdlog::warn("coin: refused a message longer than {} bytes", kMaxMessage);
      return reply(protocol::coin::WriteRefused("message too long"));
    }
    if (buf_.empty()) return reply(protocol::coin::WriteRefused("empty message"));
    // The grant runs off the event loop because it may block on the database. The work guard keeps
    // ioc running meanwhile: after stop() nothing else might be pending, and run() could return
    // before the reply is posted. buf_ can be read here because done_ stops further appends.
    asio::post(s_.pool, [self = shared_from_this(), work = asio::make_work_guard(s_.ioc)] {
      std::string answer = handle_message(self->s_.game, self->buf_);
      asio::post(self->sock_.get_executor(),
                 [self, answer = std::move(answer)]() mutable { self->reply(std::move(answer)); });
    });
  }

  void reply(std::string answer) {
    // async_write does not copy the text, so it must live in a member until the write completes.
    // The deadline is armed anew so a peer that does not read cannot hold the socket open.
    answer_ = std::move(answer);
    deadline_.expires_after(std::chrono::milliseconds(s_.opt.deadline_ms));
    deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->close();
    });
    asio::async_write(sock_, asio::buffer(answer_),
                      [self = shared_from_this()](boost::system::error_code, std::size_t) {
                        boost::system::error_code e;
                        self->sock_.shutdown(tcp::socket::shutdown_send, e);
                        self->close();
                      });
  }

  // May run twice, from the timer and then from the aborted write; closing a closed socket does
  // nothing.
  void close() {
    boost::system::error_code ec;
    deadline_.cancel();
    sock_.close(ec);
  }

  CoinService::Impl& s_;
  tcp::socket sock_;
  asio::steady_timer quiet_, deadline_;
  std::string address_, buf_, answer_;
  char chunk_[128];
  Clock::time_point opened_;
  bool done_ = false;
};

// One accept is pending at a time, and its completion starts the next unless the acceptor is
// closed or accepting pauses. Every connection gets its own strand, since two threads run ioc and
// a session's handlers must not overlap.
void CoinService::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](boost::system::error_code ec, tcp::socket sock) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    // Out of descriptors (or kernel memory) the connection stays queued: retrying at once would spin a core.
    if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
        ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
      out_of_descriptors(ec);
      return;
    }
    backoff_ms = 0;
    if (!ec) {
      boost::system::error_code e;
      auto ep = sock.remote_endpoint(e);
      if (!e) {
        std::string address = ep.address().to_string();
        // At a cap, the oldest open connection (of the same address for the per-address cap) gives way.
        if (connections.MakeRoom(
                address, [](Session& c) { return static_cast<long long>(c.opened().time_since_epoch().count()); },
                [](Session& c) { c.drop(); })) {
          auto c = std::make_shared<Session>(*this, std::move(sock), address);
          connections.Enlist(c);
          c->start();
        } else {
          sock.close(e);
        }
      }
    }
    accept();
  });
}

// Accepting pauses with a doubling back-off, the oldest connections give way, and the failure is logged once per
// interval (a tight retry logged millions of lines and took a core from the other services).
void CoinService::Impl::out_of_descriptors(const boost::system::error_code& ec) {
  ++failed_accepts;
  const auto now = std::chrono::steady_clock::now();
  if (failed_accepts == 1 || now - last_descriptor_log >= std::chrono::milliseconds(opt.descriptor_log_ms)) {
    spdlog::warn("coin: accept failed: {} ({} failed accepts so far); pausing accepts", ec.message(), failed_accepts);
    last_descriptor_log = now;
  }
  // With the defaults the pauses run 10, 20, 40 and so on to 640, then 1000 ms. The start is at
  // least 1 because 0 would never grow by doubling.
  backoff_ms =
      backoff_ms == 0 ? std::max(1, opt.accept_backoff_ms) : std::min(backoff_ms * 2, opt.accept_backoff_max_ms);
  for (auto& c :
       connections.Lowest(4, [](Session& x) { return static_cast<long long>(x.opened().time_since_epoch().count()); }))
    c->drop();
  accept_pause.expires_after(std::chrono::milliseconds(backoff_ms));
  accept_pause.async_wait([this](boost::system::error_code e) {
    if (!e && acceptor.is_open()) accept();
  });
}

CoinService::CoinService(rules::Game& game, CoinOptions options)
    : impl_(std::make_unique<Impl>(game, std::move(options))) {}

// Pool tasks use impl_, so they are joined before it is freed. run() must have returned by then,
// as it uses impl_ too.
CoinService::~CoinService() {
  stop();
  impl_->pool.join();
}

CoinService::Connections CoinService::connections() const {
  return {static_cast<long long>(impl_->connections.size()), impl_->connections.refused(),
          impl_->connections.gave_way()};
}

// Must come before run(), which otherwise returns at once. Each step runs only if the ones before
// it succeeded, so ec holds the first failure. Port 0 lets the system choose, and the endpoint
// read back gives the real port.
int CoinService::bind() {
  auto& o = impl_->opt;
  auto& a = impl_->acceptor;
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(o.host == "localhost" ? "127.0.0.1" : o.host, ec);
  if (ec) throw std::runtime_error("coin: bad listen address " + o.host);
  tcp::endpoint ep(addr, static_cast<unsigned short>(o.port));
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(1024, ec);
  if (ec)
    throw std::runtime_error("cannot bind coin service on " + o.host + ":" + std::to_string(o.port) + ": " +
                             ec.message());
  impl_->bound = true;
  return a.local_endpoint().port();
}

void CoinService::run() {
  std::thread second;
  {
    std::lock_guard lk(impl_->run_mu);
    if (impl_->stop_requested || !impl_->bound) return;
    impl_->accept();
    second = std::thread([this] { impl_->ioc.run(); });
  }
  // Returns once stopped and every accepted connection has been answered.
  impl_->ioc.run();
  second.join();
}

// Does not wait: it posts the closing of the acceptor and the release of the guard, after which
// run() returns once open sessions finish. Later calls do nothing.
void CoinService::stop() {
  if (!impl_) return;
  {
    std::lock_guard lk(impl_->run_mu);
    if (impl_->stop_requested) return;
    impl_->stop_requested = true;
  }
  Impl* s = impl_.get();
  asio::post(s->ioc, [s] {
    boost::system::error_code ec;
    s->acceptor.close(ec);
    s->guard.reset();
  });
}

}  // namespace brawl::coin
