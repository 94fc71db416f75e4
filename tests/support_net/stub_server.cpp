// The stub game server over cpp-httplib: one catch-all route that records, then answers from the script.
#include "support_net/stub_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace brawl::testing {
namespace {

// Answers HTTP requests on a loopback port from a script and logs what arrived. Pool threads of
// the httplib server run Handle, which parses a request, picks its reply, fills in form
// placeholders, logs the request and then answers, delays, hangs or drops. The script, the log and
// the stopping flag are shared with the test's thread under one mutex, and one condition variable
// signals both new log entries and shutdown. The constructor returns once the listen loop runs or
// has ended; the destructor releases sleeping handlers before it stops the server and joins its
// thread.
bool SameName(std::string_view a, std::string_view b) {
  // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 may
  // be.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Malformed escapes are kept as they stand: "a%2Bb+c" gives "a+b c", while "100%" and "%zz" come
// back unchanged.
std::string FormDecode(std::string_view text) {
  auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      // For "%2B" this is 2 * 16 + 11 = 43, a literal plus. Output is not scanned again, so that
      // plus does not become a space.
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

StubReply StubReply::Json(std::string body, int status) {
  StubReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}
StubReply StubReply::Text(std::string body, int status) {
  StubReply r = Json(std::move(body), status);
  r.contentType = "text/plain";
  return r;
}
StubReply StubReply::Status(int status, std::string body) { return Text(std::move(body), status); }
StubReply StubReply::Hang() {
  StubReply r;
  r.mode = Mode::Hang;
  return r;
}
StubReply StubReply::Drop() {
  StubReply r;
  r.mode = Mode::Drop;
  return r;
}
// Appends without looking for an earlier header of the same name, and returns the same object so
// calls can be chained.
StubReply& StubReply::WithHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// The first match wins. An absent header and an empty one look alike here; HasHeader tells them
// apart.
std::string RecordedRequest::Header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (SameName(k, name)) return v;
  return {};
}
bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](auto& h) { return SameName(h.first, name); });
}
// Unlike header names, field names are compared with case, in their decoded form.
std::string RecordedRequest::Field(std::string_view name) const {
  for (auto& [k, v] : form)
    if (k == name) return v;
  return {};
}
std::vector<std::string> RecordedRequest::FieldNames() const {
  std::vector<std::string> out;
  for (auto& f : form) out.push_back(f.first);
  return out;
}

struct StubServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  int listenFd = -1;
  // Lets the constructor stop waiting when listening fails at once and is_running() never turns
  // true.
  std::atomic<bool> listenEnded{false};
  // Guards stopping, standing, once and log. port and listenFd are set before the server thread
  // starts, so they need no lock.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::string, StubReply, std::less<>> standing;
  std::map<std::string, std::deque<StubReply>, std::less<>> once;
  std::vector<RecordedRequest> log;

  // Queued replies go first, then the standing one, then a 404. A used-up queue stays in the map,
  // hence the empty() test. The result is the caller's own copy, so Handle can edit its body
  // without changing the script.
  StubReply Pick(const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto it = once.find(path); it != once.end() && !it->second.empty()) {
      StubReply r = std::move(it->second.front());
      it->second.pop_front();
      return r;
    }
    if (auto it = standing.find(path); it != standing.end()) return it->second;
    return StubReply::Status(404, "no reply scripted for " + path);
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    auto q = req.target.find('?');
    rec.path = req.target.substr(0, q);
    // Without the test, npos + 1 would wrap to 0 and the whole target would be taken as the query.
    rec.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    rec.body = req.body;
    for (auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.contentType = req.get_header_value("Content-Type");
    // A prefix match, so a type followed by "; charset=utf-8" still counts as a form.
    if (rec.contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
      std::string_view body = req.body;
      // Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&b" gives
      // ("a", "1") and ("b", ""); a trailing "&" adds nothing.
      for (std::size_t at = 0; at < body.size();) {
        auto amp = body.find('&', at);
        if (amp == std::string_view::npos) amp = body.size();
        auto pair = body.substr(at, amp - at);
        auto eq = pair.find('=');
        rec.form.emplace_back(FormDecode(pair.substr(0, eq)),
                              eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1)));
        at = amp + 1;
      }
    }
    StubReply reply = Pick(rec.path);
    // "{form:NAME}" in a reply stands for the request's form field NAME (an echoing server).
    for (std::size_t at = reply.body.find("{form:"); at != std::string::npos; at = reply.body.find("{form:", at)) {
      auto close = reply.body.find('}', at);
      if (close == std::string::npos) break;
      const std::string value = rec.Field(std::string_view(reply.body).substr(at + 6, close - at - 6));
      reply.body.replace(at, close - at + 1, value);
      // Continues after the inserted value, so a placeholder within the value is not expanded in
      // turn.
      at += value.size();
    }
    {
      // Logged before any delay or hang, so WaitForRequests also sees requests that are still
      // unanswered. The placeholders had to be filled first, as rec is moved away here.
      std::lock_guard lock(mutex);
      log.push_back(std::move(rec));
    }
    changed.notify_all();
    if (reply.delay.count() > 0 || reply.mode == StubReply::Mode::Hang) {
      std::unique_lock lock(mutex);
      auto limit = reply.mode == StubReply::Mode::Hang ? std::chrono::milliseconds(120000) : reply.delay;
      // New requests notify this variable too, but only stopping ends the wait early. The mutex is
      // released during the sleep, so other handlers go on.
      changed.wait_for(lock, limit, [&] { return stopping; });
      if (reply.mode == StubReply::Mode::Hang) {
        res.status = 503;
        return;
      }
    }
    res.status = reply.status;
    for (auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.mode == StubReply::Mode::Drop) {
      // Promises 1000 bytes, then the provider fails on its first call, so the client sees headers
      // but not the announced body.
      res.set_content_provider(1000, "application/json",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    res.set_content(reply.body, reply.contentType);
  }
};

StubServer::StubServer(int threads) : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->server;
  s.set_tcp_nodelay(true);
  // A delayed or hanging reply holds its pool thread, so this number bounds how many can wait at
  // once. The server takes ownership of the pool.
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  s.set_socket_options([this](socket_t fd) {
    // Setting a callback replaces the library's default one, so the default options are applied by
    // hand.
    httplib::default_socket_options(fd);
    impl_->listenFd = fd;
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); };
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Delete(".*", handler);
  impl_->port = s.bind_to_any_port("127.0.0.1");
  // Debian's build listens with a backlog of 5; bursts of connections would wait for SYN retries.
  if (impl_->listenFd >= 0) ::listen(impl_->listenFd, 1024);
  impl_->thread = std::thread([this] {
    impl_->server.listen_after_bind();
    impl_->listenEnded = true;
  });
  // stop() does nothing before the loop runs: a stub torn down at once would leave its thread listening for ever.
  while (!impl_->listenEnded && !impl_->server.is_running()) std::this_thread::yield();
}

StubServer::~StubServer() {
  {
    // Set under the mutex so that a handler between checking the flag and falling asleep cannot
    // miss the wake-up. A handler left asleep would hold up the join below.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int StubServer::port() const { return impl_->port; }
std::string StubServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void StubServer::Reply(std::string path, StubReply reply) {
  std::lock_guard lock(impl_->mutex);
  // A later call for the same path replaces the earlier reply, while ReplyOnce adds to a queue.
  impl_->standing[std::move(path)] = std::move(reply);
}

void StubServer::ReplyOnce(std::string path, StubReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->once[std::move(path)].push_back(std::move(reply));
}

std::vector<RecordedRequest> StubServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> StubServer::requestsTo(std::string_view path) const {
  std::vector<RecordedRequest> out;
  // Filters a snapshot, so the lock is not held during the comparison.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

int StubServer::CountTo(std::string_view path) const { return static_cast<int>(requestsTo(path).size()); }

void StubServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

bool StubServer::WaitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  // Counts the requests to all paths since the last ClearRequests, and returns at once if n are
  // already logged.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->log.size() >= n; });
}

}  // namespace brawl::testing
