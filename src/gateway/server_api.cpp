// Request building: every request is one protocol endpoint with its field values in the endpoint's order.
#include "gateway/server_api.h"

#include <cassert>
#include <charconv>
#include <chrono>
#include <initializer_list>

#include "gateway/session_keeper.h"
#include "gateway/session_keys.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/net/http_core.h"
#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"
#include "protocol/endpoints.h"

namespace brawl::ServerApi {

// Builds requests to the game server from the protocol's endpoint table and keeps track of how
// long the player's session lasts. Most builders hand their values to Make, which pairs them with
// the endpoint's field names and attaches completion callbacks; the requests come back unsent, for
// the caller to send. A sign-up or login answer stores the session's expiry in the preferences,
// and SessionUsable later reads it together with the HTTP client's cookie. A 401 takes the other
// path, through MarkRefreshOnUnauthorized to the session keeper. NeedsSession, OpensBattle and
// Again work from a finished request alone, so its URL, method and body must be enough to
// recognise or repeat it.
std::string Url(Engine& engine, const std::string& path) { return engine.Service<HttpClient>().baseUrl() + path; }

namespace {

using protocol::Endpoint;
using Value = std::optional<std::string>;  // empty: the field is left out

// Zero is a value like any other and is sent as "0"; only an empty optional leaves a field out.
Value Num(int v) { return std::to_string(v); }
Value Num(std::optional<int> v) { return v ? Num(*v) : std::nullopt; }

// The endpoint's request with one value per field: form fields of a POST, query fields of a GET.
std::unique_ptr<WebRequest> Make(Engine& engine, const Endpoint& e, std::initializer_list<Value> values = {}) {
  // Checked only in builds with assertions on; elsewhere a list longer than the endpoint's fields
  // would index past them.
  assert(values.size() == e.fieldCount());
  std::unique_ptr<WebRequest> req;
  if (e.method == protocol::Method::Get) {
    std::string url = Url(engine, e.path);
    char sep = '?';
    std::size_t i = 0;
    for (const Value& v : values) {
      // The separator changes only once a pair is written, so the first field present gets '?'
      // even when earlier ones were left out: with values {empty, 7, 9} the query is
      // ?second=7&third=9.
      if (v) url += sep + PercentEncode(e.fields[i]) + "=" + PercentEncode(*v), sep = '&';
      // Advances for a skipped value too, or the later values would go out under the wrong names.
      ++i;
    }
    req = WebRequest::Get(std::move(url));
  } else {
    WWWForm form;
    std::size_t i = 0;
    for (const Value& v : values) {
      if (v) form.AddField(e.fields[i], *v);
      ++i;
    }
    req = WebRequest::Post(Url(engine, e.path), form);
  }
  if (e.needsSession) MarkRefreshOnUnauthorized(*req);
  // Compares addresses, not contents: this works because callers pass the protocol's own objects
  // by reference, and a copied Endpoint would not be recognised.
  if (&e == &protocol::kSignUp || &e == &protocol::kLogin) NoteSessionLifetime(*req);
  return req;
}

}  // namespace

std::unique_ptr<WebRequest> SignUp(Engine& engine, const std::string& email, const std::string& name,
                                   const std::string& password) {
  return Make(engine, protocol::kSignUp, {email, name, password});
}

std::unique_ptr<WebRequest> Login(Engine& engine, const std::string& email, const std::string& password) {
  return Make(engine, protocol::kLogin, {email, password});
}

std::unique_ptr<WebRequest> GetPlayer(Engine& engine, int player_id) {
  return Make(engine, protocol::kGetPlayer, {Num(player_id)});
}
std::unique_ptr<WebRequest> GetTopRank(Engine& engine, int player_id) {
  return Make(engine, protocol::kTopRank, {Num(player_id)});
}
std::unique_ptr<WebRequest> GetCards(Engine& engine, int player_id) {
  return Make(engine, protocol::kCard, {Num(player_id)});
}

std::unique_ptr<WebRequest> SubmitCards(Engine& engine, const std::array<std::optional<int>, 6>& slots, int player_id) {
  return Make(
      engine, protocol::kCardSubmit,
      {Num(slots[0]), Num(slots[1]), Num(slots[2]), Num(slots[3]), Num(slots[4]), Num(slots[5]), Num(player_id)});
}

std::unique_ptr<WebRequest> GetCharacters(Engine& engine) { return Make(engine, protocol::kCharacters); }

std::unique_ptr<WebRequest> GetCharactersAdditional(Engine& engine, int player_id) {
  return Make(engine, protocol::kCharactersAdditional, {Num(player_id)});
}

std::unique_ptr<WebRequest> UpgradeCharacterAdditional(Engine& engine, int player_id, int character_id) {
  return Make(engine, protocol::kUpgrade, {Num(player_id), Num(character_id)});
}

std::unique_ptr<WebRequest> GetSchools(Engine& engine) { return Make(engine, protocol::kSchools); }
std::unique_ptr<WebRequest> RandomAttack(Engine& engine) { return Make(engine, protocol::kRandomAttack); }
std::unique_ptr<WebRequest> GetMusuhData(Engine& engine, int opponent_id) {
  return Make(engine, protocol::kMusuhData, {Num(opponent_id)});
}

std::unique_ptr<WebRequest> SendResult(Engine& engine, int penyerang_id, int bertahan_id, int result,
                                       std::optional<int> school_id) {
  return Make(engine, protocol::kSendResult, {Num(penyerang_id), Num(bertahan_id), Num(result), Num(school_id)});
}

std::unique_ptr<WebRequest> History(Engine& engine) { return Make(engine, protocol::kHistory); }

// Bypasses Make because the body is one JSON text rather than form fields, so the session mark
// Make would have added is repeated here.
std::unique_ptr<WebRequest> UploadReplay(Engine& engine, std::string replayText) {
  const Endpoint& e = protocol::kReplayUpload;
  auto req = WebRequest::PostBody(Url(engine, e.path), std::move(replayText), kJsonContentType);
  if (e.needsSession) MarkRefreshOnUnauthorized(*req);
  return req;
}

std::unique_ptr<WebRequest> ReplayList(Engine& engine) { return Make(engine, protocol::kReplayList); }

std::unique_ptr<WebRequest> GetReplay(Engine& engine, int replay_id) {
  // The id is part of the path, not a field, which is why NeedsSession has a separate test for
  // this URL.
  auto req = WebRequest::Get(Url(engine, protocol::kReplayPathPrefix + std::to_string(replay_id)));
  MarkRefreshOnUnauthorized(*req);  // only the battle's two players may fetch it: it goes with the session
  return req;
}

bool Failed(const WebRequest& request) { return request.isNetworkError() || request.isHttpError(); }

namespace {

// Wall-clock time, because the expiry derived from it is stored in the preferences and must still
// mean something after a restart.
long NowSeconds() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Changes ASCII letters only and ignores the locale, which is enough for header and attribute
// names.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Gives -1 for a character that is no hex digit; FormDecode relies on that to spot a broken
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: "a%2Bb+c" becomes "a+b c". A '%' without two hex digits after it is kept
// as it stands, so "100%" comes back unchanged.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits; the loop's own step then passes the '%'.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool NeedsSession(Engine& engine, const WebRequest& request) {
  auto needs = [&](const protocol::Endpoint* e) {
    if (!e->needsSession) return false;
    const std::string url = Url(engine, e->path);
    // Either the whole URL or the URL up to its query must match, so a path that merely begins
    // with another endpoint's path does not count.
    return request.url() == url || request.url().rfind(url + "?", 0) == 0;
  };
  for (const protocol::Endpoint* e : protocol::kEndpoints)
    if (needs(e)) return true;
  for (const protocol::Endpoint* e : protocol::kReplayEndpoints)
    if (needs(e)) return true;
  // A replay fetched by its id: prefix and digits.
  const std::string prefix = Url(engine, protocol::kReplayPathPrefix);
  // The bare prefix names no replay, and the digit check below would accept it for having nothing
  // to reject.
  if (request.url().rfind(prefix, 0) != 0 || request.url().size() == prefix.size()) return false;
  for (std::size_t i = prefix.size(); i < request.url().size(); ++i)
    if (request.url()[i] < '0' || request.url()[i] > '9') return false;
  return true;
}

bool OpensBattle(Engine& engine, const WebRequest& request) {
  return request.url() == Url(engine, protocol::kMusuhData.path) ||
         request.url() == Url(engine, protocol::kRandomAttack.path);
}

// Completion callbacks of the old request are not carried over; whoever sends the copy attaches
// those it needs.
std::unique_ptr<WebRequest> Again(const WebRequest& request) {
  // The fields of a GET are already encoded in its URL, so the URL alone repeats it.
  if (request.method() != "POST") return WebRequest::Get(request.url());
  if (!request.contentType().empty()) return WebRequest::PostBody(request.url(), request.body(), request.contentType());
  WWWForm form;
  // Takes the encoded body apart again, since AddField expects plain names and values; passing the
  // encoded text would encode it twice. For "a=1&b=x+y" the first round adds a with "1" and
  // removes four characters, the second adds b with "x y" and ends for want of another '&'. An
  // empty body gives an empty form.
  std::string_view body = request.body();
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    auto eq = pair.find('=');
    // A pair without '=' is taken whole as the name, with an empty value.
    form.AddField(FormDecode(pair.substr(0, eq)),
                  eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return WebRequest::Post(request.url(), form);
}

void NoteSessionLifetime(WebRequest& request) {
  request.OnComplete([](WebRequest& r) {
    // A failed answer leaves the stored expiry as it was.
    if (!r.engine() || r.result() != WebResult::Success) return;
    for (const std::string& line : r.responseHeaders()) {
      auto colon = line.find(':');
      // Header names are case-insensitive, hence the lowering; the cookie's own name below is
      // compared exactly.
      if (colon == std::string::npos || Lower(Trim(line.substr(0, colon))) != "set-cookie") continue;
      std::string_view rest = std::string_view(line).substr(colon + 1);
      auto eq = rest.find('=');
      if (eq == std::string_view::npos || Trim(rest.substr(0, eq)) != kSessionCookieName) continue;
      long age = -1;
      // Walks the attributes after the cookie's value, each running from one ';' to the next. In
      // "name=v; Path=/; Max-Age=3600" the second part is trimmed and lowered to "max-age=3600",
      // which makes age 3600.
      for (std::size_t at = rest.find(';'); at != std::string_view::npos;) {
        auto next = rest.find(';', at + 1);
        std::string part =
            Lower(Trim(rest.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1)));
        if (part.rfind("max-age=", 0) == 0) {
          long v = 0;
          auto [end, ec] = std::from_chars(part.data() + 8, part.data() + part.size(), v);
          // The number must fill the whole part; trailing text or an overflow leaves age
          // untouched.
          if (ec == std::errc() && end == part.data() + part.size()) age = v;
        }
        at = next;
      }
      PlayerPrefs prefs(*r.engine());
      // Max-Age=0 is a lifetime too: it stores the present moment, so SessionUsable reports the
      // session as lapsed.
      if (age >= 0)
        prefs.SetString(keys::kSessionExpiresAt, std::to_string(NowSeconds() + age));
      else
        prefs.DeleteKey(keys::kSessionExpiresAt);
    }
  });
}

// With an expiry of 1000 and a margin of 10 the session is usable up to second 989 and not from
// 990, which leaves a request time to arrive before the session ends.
bool SessionUsable(Engine& engine, long marginS) {
  HttpClient& http = engine.Service<HttpClient>();
  // The cookie belongs to the server that set it, so after a change of base URL it counts as no
  // session.
  if (http.sessionCookie().empty() || http.core()->sessionOrigin != OriginOf(http.baseUrl())) return false;
  PlayerPrefs prefs(engine);
  if (!prefs.HasKey(keys::kSessionExpiresAt)) return true;  // a session kept without its lifetime: the server decides
  long expires = 0;
  const std::string text = prefs.GetString(keys::kSessionExpiresAt);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expires);
  // A stored expiry that cannot be read in full counts as lapsed, which leads to a renewal instead
  // of a write on an unknown session.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  return NowSeconds() + marginS < expires;
}

// Other failures pass untouched. Without a session keeper the need is left as a preference flag
// instead of being acted on at once.
void MarkRefreshOnUnauthorized(WebRequest& request) {
  request.OnComplete([](WebRequest& r) {
    if (r.responseCode() != 401 || !r.engine()) return;
    if (SessionKeeper* gm = FindSessionKeeper(*r.engine()))
      gm->RefreshAfterUnauthorized();
    else
      PlayerPrefs(*r.engine()).SetInt(keys::kNeedRefresh, 1);
  });
}

}  // namespace brawl::ServerApi
