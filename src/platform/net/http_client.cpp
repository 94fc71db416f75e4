// The curl multi driver: one non-blocking perform per frame, completions classified, the session cookie kept.
#include "platform/net/http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/core/engine.h"
#include "platform/net/http_core.h"
#include "platform/net/json_mapper.h"
#include "platform/net/web_request.h"
#include "platform/store/credential_store.h"
#include "platform/store/player_prefs.h"
#include "protocol/refusal.h"

namespace brawl {
namespace {

// Drives the HTTP transfers of an engine and keeps the game server's session. HttpClient hooks a
// shared HttpCore into the frame pump; Pump steps curl, detaches each finished transfer, takes its
// cookies and then finishes the request with a result. A changed session goes from TakeCookies
// through SetSession to the persist callback and the credential store, from which the next
// HttpClient reads it back. Requests can hold the core too, so the client's destructor clears the
// callbacks that capture the engine and shuts the core down.
bool GlobalInit() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Applied both to cookies from the server and to the saved credential: 1 to 256 hex digits, which
// leaves no room for spaces or separators.
bool IsSessionValue(std::string_view v) {
  return !v.empty() && v.size() <= 256 &&
         std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::string RefusalReason(const std::string& body) {
  constexpr std::size_t kMaxReason = 200;
  std::string reason;
  try {
    reason = protocol::ReadRefusal(body);
  } catch (const JsonMappingError&) {
    // Not JSON: a short text is the reason as it stands.
    const bool plain = body.size() <= kMaxReason && body.find_first_of("{[<") == std::string::npos;
    // Longer text, or text with a brace, bracket or "<" such as an HTML page, leaves the reason
    // empty.
    if (plain) reason = Trim(body);
  }
  if (reason.size() > kMaxReason) reason = reason.substr(0, kMaxReason) + "...";
  return reason;
}

std::string OriginOf(const std::string& url) {
  CURLU* u = curl_url();
  std::string origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL has none, so an https URL gives
    // ":443" whether or not it spells the port out, and both forms compare equal as origins.
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      origin = Lower(scheme) + "://" + Lower(host) + ":" + port;
    // Parts that were not fetched are still null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return origin;
}

HttpCore::HttpCore() {
  GlobalInit();
  multi = curl_multi_init();
}

HttpCore::~HttpCore() {
  // Easy handles must leave the multi handle before it is cleaned up.
  Shutdown();
  curl_multi_cleanup(multi);
}

// Membership in active is the guard: a second call for the same request does nothing. The easy
// handle is taken out of the multi handle before it is freed, the order curl requires.
void HttpCore::Drop(WebRequest& r) {
  auto it = std::find(active.begin(), active.end(), &r);
  if (it == active.end()) return;
  active.erase(it);
  auto* easy = static_cast<CURL*>(r.easy_);
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  r.easy_ = nullptr;
}

void HttpCore::Shutdown() {
  std::vector<std::vector<std::function<void(WebRequest&)>>> released;
  // Walks a copy, because Drop erases from active.
  for (WebRequest* r : std::vector<WebRequest*>(active)) {
    Drop(*r);
    r->result_ = WebResult::ConnectionError;
    r->error_ = "the HTTP client was shut down";
    r->core_.reset();
    released.push_back(std::move(r->onComplete_));
    r->onComplete_.clear();
  }
  // `released` goes last: a callback may own its request, which must not be touched once it is gone.
}

void HttpCore::Pump() {
  if (active.empty()) return;
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    // The handle and code are copied out because the message does not survive the removal of its
    // handle in Drop.
    CURLcode code = msg->data.result;
    WebRequest* r = nullptr;
    // The private pointer of the easy handle leads back to its WebRequest.
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
    if (!r) continue;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Prefers the request's own error text to curl's general one. This and the status are read
    // before Drop frees the handle.
    std::string detail = r->errorBuffer_[0] ? std::string(r->errorBuffer_) : std::string(curl_easy_strerror(code));
    // Comes before Finish, so a request being completed no longer counts as in flight.
    Drop(*r);
    // An HTTP error status still arrives as CURLE_OK, so refusals can set or end the session too.
    // Taking cookies before Finish makes the new session current by the time the request
    // completes.
    if (code == CURLE_OK) TakeCookies(*r);
    if (code == CURLE_OK && status >= 400) {
      // Whatever line the caller writes, the status and the server's reason are on record beside it.
      if (note && !r->quietOnRefusal()) {
        const std::string reason = RefusalReason(r->text());
        note(r->method() + " " + r->url() + " refused: HTTP " + std::to_string(status) +
             (reason.empty() ? std::string() : ": " + reason));
      }
      r->Finish(WebResult::ProtocolError, status, "HTTP/1.1 " + std::to_string(status));
    } else if (code == CURLE_OK)
      r->Finish(WebResult::Success, status, "");
    else if (code == CURLE_WRITE_ERROR || code == CURLE_BAD_CONTENT_ENCODING)
      r->Finish(WebResult::DataProcessingError, status, detail);
    else
      r->Finish(WebResult::ConnectionError, status, detail);
  }
}

void HttpCore::Wait(int ms) {
  // With no transfers curl_multi_poll would simply sleep for the whole time.
  if (active.empty() || ms <= 0) return;
  curl_multi_poll(multi, nullptr, 0, ms, nullptr);
}

void HttpCore::TakeCookies(const WebRequest& r) {
  // The last session line of the answer wins; the session is stored once, and only when it changed.
  std::optional<std::pair<std::string, std::string>> session;
  for (const std::string& line : r.responseHeaders_) {
    auto colon = line.find(':');
    if (colon == std::string::npos || Lower(line.substr(0, colon)) != "set-cookie") continue;
    std::string rest = line.substr(colon + 1);
    std::vector<std::string> parts;
    // The bound is inclusive so that even an empty rest yields one part, which makes parts[0]
    // valid below. "a=1; Path=/" gives "a=1" and "Path=/".
    for (std::size_t at = 0; at <= rest.size();) {
      auto semi = rest.find(';', at);
      if (semi == std::string::npos) semi = rest.size();
      parts.push_back(Trim(std::string_view(rest).substr(at, semi - at)));
      at = semi + 1;
    }
    auto eq = parts[0].find('=');
    if (eq == std::string::npos || Trim(parts[0].substr(0, eq)) != kSessionCookieName) continue;
    std::string value = Trim(parts[0].substr(eq + 1));
    // An empty value ends the session just as an age of zero or less does.
    bool expired = value.empty();
    for (std::size_t i = 1; i < parts.size(); ++i) {
      std::string p = Lower(parts[i]);
      if (p.rfind("max-age=", 0) == 0) {
        // An unreadable age is ignored, as browsers do.
        long age = 0;
        const char* first = p.data() + 8;
        // from_chars does not accept a leading plus sign, so it is stepped over: "+0" reads as 0
        // and expires the cookie, while "+3600" keeps it.
        if (first < p.data() + p.size() && *first == '+') ++first;
        if (auto [end, ec] = std::from_chars(first, p.data() + p.size(), age); ec == std::errc() && end != first)
          expired = expired || age <= 0;
      }
    }
    if (expired)
      session.emplace();
    else if (IsSessionValue(value))  // anything else is not a session this client would send back
      session.emplace(OriginOf(r.url()), value);
  }
  if (session) SetSession(std::move(session->first), std::move(session->second), true);
}

void HttpCore::SetSession(std::string origin, std::string value, bool store) {
  if (origin == sessionOrigin && value == sessionValue) return;
  sessionOrigin = std::move(origin);
  sessionValue = std::move(value);
  // Origin and value are joined by one space, where the HttpClient constructor splits them again.
  // An empty value is passed on as an empty string, which deletes the credential.
  if (store && persist) persist(sessionValue.empty() ? std::string() : sessionOrigin + " " + sessionValue);
}

HttpClient::HttpClient(Engine& engine, HttpSettings settings) : engine_(engine), core_(std::make_shared<HttpCore>()) {
  core_->settings = settings;
  // The session of an earlier run comes back from the credential storage.
  std::string saved = engine.Service<CredentialStore>().Get(kSessionCredential);
  // A saved entry without a space or with a malformed value is ignored. Storing is off because the
  // session has just come from storage.
  if (auto sp = saved.find(' '); sp != std::string::npos && IsSessionValue(saved.substr(sp + 1)))
    core_->SetSession(saved.substr(0, sp), saved.substr(sp + 1), false);
  core_->persist = [&engine](const std::string& sealed) {
    if (sealed.empty())
      engine.Service<CredentialStore>().Delete(kSessionCredential);
    else
      engine.Service<CredentialStore>().Set(kSessionCredential, sealed);
  };
  core_->note = [&engine](const std::string& line) { engine.log().Info(line); };
  // The hook holds its own reference to the core, so the core stays alive at least until the hook
  // is removed.
  pumpId_ = engine.AddFramePump([core = core_] { core->Pump(); });
  if (auto* fixed = dynamic_cast<FixedClock*>(&engine.frameClock()))
    pacerId_ = fixed->AddPacer([core = core_] { return core->settings.paceHeadlessTime && !core->active.empty(); });
}

HttpClient::~HttpClient() {
  // Both callbacks capture the engine by reference, and a request may keep the core alive after
  // this client, so they are cleared here.
  core_->persist = nullptr;
  core_->note = nullptr;
  engine_.RemoveHook(pumpId_);
  if (auto* fixed = dynamic_cast<FixedClock*>(&engine_.frameClock()); fixed && pacerId_) fixed->RemovePacer(pacerId_);
  core_->Shutdown();
}

HttpSettings& HttpClient::settings() { return core_->settings; }

void HttpClient::SetBaseUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  // A URL made only of slashes is empty by now and also falls back to the default.
  baseUrl_ = url.empty() ? std::string(kDefaultBaseUrl) : std::move(url);
}
void HttpClient::Pump() { core_->Pump(); }
void HttpClient::Wait(int ms) { core_->Wait(ms); }
int HttpClient::inFlight() const { return static_cast<int>(core_->active.size()); }
std::string HttpClient::sessionCookie() const { return core_->sessionValue; }
void HttpClient::ClearSession() {
  // Storing is off because the stored session is deleted separately below; SetSession returns
  // early when memory is already empty.
  core_->SetSession("", "", false);
  // The stored one goes too, even when this client never took it in (it was stored after the client started).
  if (core_->persist) core_->persist("");
}

}  // namespace brawl
