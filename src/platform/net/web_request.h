// WebRequest: one HTTP GET or POST (a form, or a body of its own type), advanced by the engine's frame pump and
// awaitable from a routine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/form.h"
#include "platform/time/routine.h"

namespace brawl {

class Engine;
struct HttpCore;

enum class WebResult {
  InProgress,
  Success,
  ConnectionError,      // no connection, name lookup, transfer failure or time-out
  ProtocolError,        // HTTP status 400 or above
  DataProcessingError,  // the answer could not be taken in (too large, bad encoding)
};

class WebRequest {
 public:
  static std::unique_ptr<WebRequest> Get(std::string url);
  // A GET of `url` with the query's fields after "?", encoded as a form's are (none: the URL as it is).
  static std::unique_ptr<WebRequest> Get(std::string url, const WWWForm& query);
  static std::unique_ptr<WebRequest> Post(std::string url, const WWWForm& form);
  // A POST whose body is `body` as it stands, sent with that Content-Type (a JSON text, for instance).
  static std::unique_ptr<WebRequest> PostBody(std::string url, std::string body, std::string contentType);
  ~WebRequest();  // a transfer still in flight is dropped
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Starts the transfer on the engine's HTTP client: `co_await request->Send(engine());`.
  // Calling it again while the first is in flight or done only waits for that one.
  WaitUntil Send(Engine& engine);

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  const std::string& body() const { return body_; }  // the encoded form of a POST
  // The Content-Type of a PostBody (empty: a form POST, or a GET).
  const std::string& contentType() const { return contentType_; }
  Engine* engine() const { return engine_; }  // the engine it was sent through; null before

  bool isDone() const { return result_ != WebResult::InProgress; }
  WebResult result() const { return result_; }
  bool isNetworkError() const { return result_ == WebResult::ConnectionError; }
  bool isHttpError() const { return result_ == WebResult::ProtocolError; }
  long responseCode() const { return responseCode_; }
  const std::string& error() const { return error_; }
  const std::string& text() const { return text_; }  // the answer body, UTF-8 text as received
  const std::vector<std::string>& responseHeaders() const { return responseHeaders_; }  // "Name: value" lines

  // A refusal (HTTP 400 and up) is logged by the client with its status and the server's reason, beside
  // whatever the caller writes; a caller that keeps HTTP errors out of the log says so here.
  void QuietOnRefusal() { quietRefusal_ = true; }
  bool quietOnRefusal() const { return quietRefusal_; }

  // Called once, on the main thread, when the request completes (before any routine waiting on it resumes).
  void OnComplete(std::function<void(WebRequest&)> fn) { onComplete_.push_back(std::move(fn)); }

 private:
  friend struct HttpCore;
  WebRequest(std::string method, std::string url, std::string body);
  void Finish(WebResult result, long code, std::string error);

  std::string method_, url_, body_;
  std::string contentType_, contentTypeHeader_;
  void* headerList_ = nullptr;  // the curl header list of a PostBody, freed with the request
  WebResult result_ = WebResult::InProgress;
  bool started_ = false;
  bool quietRefusal_ = false;
  Engine* engine_ = nullptr;
  long responseCode_ = 0;
  std::string error_, text_;
  std::vector<std::string> responseHeaders_;
  std::vector<std::function<void(WebRequest&)>> onComplete_;
  std::shared_ptr<HttpCore> core_;
  void* easy_ = nullptr;
  void* bodySink_ = nullptr;
  std::string cookie_;
  char errorBuffer_[256] = {};
};

}  // namespace brawl
