// WebRequest: builds the curl easy handle (no headers of our own but the session cookie and a body's Content-Type)
// and reports completion.
#include "platform/net/web_request.h"

#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/net/http_core.h"

namespace brawl {
namespace {

std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<std::pair<std::string*, std::size_t>*>(user);
  std::size_t bytes = size * n;
  // With a limit of 1000 and 900 bytes held, a chunk of 100 still fits, while one of 101 is
  // refused whole and `text_` stays at 900.
  if (sink->first->size() + bytes > sink->second) return 0;  // too large: curl ends it with a write error
  sink->first->append(data, bytes);
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* headers = static_cast<std::vector<std::string>*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A new status line starts a new header block (after a 100 Continue), so only the last one counts.
  if (line.rfind("HTTP/", 0) == 0)
    headers->clear();
  else if (!line.empty())
    headers->push_back(std::move(line));
  // The full count goes back even for a line that was dropped or trimmed, since curl takes any
  // other number as a failure and ends the transfer.
  return size * n;
}

}  // namespace

WebRequest::WebRequest(std::string method, std::string url, std::string body)
    : method_(std::move(method)), url_(std::move(url)), body_(std::move(body)) {}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::unique_ptr<WebRequest>(new WebRequest("GET", std::move(url), ""));
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url, const WWWForm& query) {
  if (!query.fields().empty()) url += "?" + query.Encode();
  return Get(std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, const WWWForm& form) {
  return std::unique_ptr<WebRequest>(new WebRequest("POST", std::move(url), form.Encode()));
}

std::unique_ptr<WebRequest> WebRequest::PostBody(std::string url, std::string body, std::string contentType) {
  auto r = std::unique_ptr<WebRequest>(new WebRequest("POST", std::move(url), std::move(body)));
  // Start turns this into a header line; a form POST leaves it empty.
  r->contentType_ = std::move(contentType);
  return r;
}

WebRequest::~WebRequest() {
  // The drop must come before the frees below: the handle of a running transfer still points at
  // the header list and the body sink.
  if (core_ && easy_) core_->Drop(*this);
  curl_slist_free_all(static_cast<curl_slist*>(headerList_));
  delete static_cast<std::pair<std::string*, std::size_t>*>(bodySink_);
}

WaitUntil WebRequest::Send(Engine& engine) {
  if (!started_) {
    started_ = true;
    engine_ = &engine;
    engine.Service<HttpClient>().core()->Start(*this);
  }
  // The wait looks at this request each time it is checked, so the request must outlive it. If
  // Start failed at once, Finish has already run and the wait is over from the beginning.
  return WaitUntil{[this] { return isDone(); }};
}

// Sets the outcome before any callback runs, so callbacks already see isDone() as true and can
// read the result.
void WebRequest::Finish(WebResult result, long code, std::string error) {
  result_ = result;
  responseCode_ = code;
  error_ = std::move(error);
  // Moved out first, so a callback that calls OnComplete does not change the list being walked.
  auto callbacks = std::move(onComplete_);
  onComplete_.clear();
  for (auto& fn : callbacks)
    if (fn) fn(*this);
}

// Ends in one of two ways: the request is in `active` with its handle in the multi handle, or
// Finish has been called with ConnectionError before this returns.
void HttpCore::Start(WebRequest& r) {
  CURL* easy = curl_easy_init();
  if (!easy) {
    r.Finish(WebResult::ConnectionError, 0, "cannot create a transfer");
    return;
  }
  // The request shares ownership of the core, so its destructor can still call Drop on it.
  // shared_from_this needs the core to be held by a shared_ptr already.
  r.core_ = shared_from_this();
  r.easy_ = easy;
  r.bodySink_ = new std::pair<std::string*, std::size_t>(&r.text_, settings.maxBodyBytes);
  curl_easy_setopt(easy, CURLOPT_URL, r.url_.c_str());
  // Lets code that holds only the easy handle find its request again.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.errorBuffer_);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings.requestTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, r.bodySink_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r.responseHeaders_);
  if (r.method_ == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body_.size()));
    // curl does not copy this buffer, so `body_` must stay unchanged until the transfer ends. The
    // size set above lets the body contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body_.c_str());
    if (!r.contentType_.empty() && !r.headerList_) {
      r.contentTypeHeader_ = "Content-Type: " + r.contentType_;
      // curl_slist_append copies the string, but the handle only refers to the list, which
      // therefore stays with the request until its destructor.
      r.headerList_ = curl_slist_append(nullptr, r.contentTypeHeader_.c_str());
    }
    if (r.headerList_) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(r.headerList_));
  }
  // The session goes back only to the server that set it.
  if (!sessionValue.empty() && OriginOf(r.url_) == sessionOrigin) {
    r.cookie_ = std::string(kSessionCookieName) + "=" + sessionValue;
    curl_easy_setopt(easy, CURLOPT_COOKIE, r.cookie_.c_str());
  }
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    // With `easy_` null the destructor does not drop a handle that is already cleaned up; the body
    // sink is still freed there.
    r.easy_ = nullptr;
    r.Finish(WebResult::ConnectionError, 0, "cannot start the transfer");
    return;
  }
  active.push_back(&r);
}

}  // namespace brawl
