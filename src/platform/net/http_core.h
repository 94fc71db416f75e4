// Internal state shared by HttpClient and its WebRequests (kept alive by either, so teardown order is free).
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/http_client.h"

namespace brawl {

class WebRequest;

struct HttpCore : std::enable_shared_from_this<HttpCore> {
  HttpCore();
  ~HttpCore();

  void Start(WebRequest& request);
  void Drop(WebRequest& request);  // the request goes away before it completes
  // The client goes away: transfers still running are abandoned without their callbacks (what they would
  // reach is being torn down), and their callbacks are let go, so a request kept alive only by its own
  // callback is freed and no request keeps this core alive.
  void Shutdown();
  void Pump();
  void Wait(int ms);

  // The session cookie: the origin (scheme://host:port) that set it and its value.
  void TakeCookies(const WebRequest& request);
  void SetSession(std::string origin, std::string value, bool store);

  CURLM* multi = nullptr;
  HttpSettings settings;
  std::vector<WebRequest*> active;
  std::string sessionOrigin, sessionValue;
  std::function<void(const std::string&)> persist;  // seals "origin value" (or "" to forget)
  std::function<void(const std::string&)> note;     // one log line about a request (a refusal and its reason)
};

// The reason a refusal's body gives, for a person: the "error" text of a JSON object, or a short plain text;
// at most 200 bytes, empty when the body says nothing readable.
std::string RefusalReason(const std::string& body);

// scheme://host:port of a URL, lower-cased; empty when it cannot be parsed.
std::string OriginOf(const std::string& url);

}  // namespace brawl
