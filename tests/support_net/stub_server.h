// StubServer: a real HTTP server on an ephemeral loopback port that answers scripted replies and records requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brawl::testing {

// A reply body may hold "{form:NAME}", which stands for the request's form field NAME.
struct StubReply {
  enum class Mode { Answer, Hang, Drop };
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // answer only after this long
  Mode mode = Mode::Answer;

  static StubReply Json(std::string body, int status = 200);
  static StubReply Text(std::string body, int status = 200);
  static StubReply Status(int status, std::string body = {});
  static StubReply Hang();  // accepts the request and never answers (until the stub stops)
  static StubReply Drop();  // sends the status line and headers, then closes the connection
  StubReply& WithHeader(std::string name, std::string value);
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // what follows "?" (empty when none)
  std::string target;  // path and query as sent
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> form;     // url-encoded fields in order, decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent

  std::string Header(std::string_view name) const;  // case-insensitive; empty when absent
  bool HasHeader(std::string_view name) const;
  std::string Field(std::string_view name) const;  // first form field of that name; empty when absent
  std::vector<std::string> FieldNames() const;
};

class StubServer {
 public:
  explicit StubServer(int threads = 16);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  int port() const;
  std::string url() const;  // "http://127.0.0.1:<port>", no trailing slash

  // The standing reply for a path (matched without its query); unscripted paths answer 404.
  void Reply(std::string path, StubReply reply);
  // Replies used once each, in order, before the standing one.
  void ReplyOnce(std::string path, StubReply reply);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(std::string_view path) const;
  int CountTo(std::string_view path) const;
  void ClearRequests();
  // Waits (real time) until at least n requests arrived; false on time-out.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-decoding of one form component ("+" is a space).
std::string FormDecode(std::string_view text);

}  // namespace brawl::testing
