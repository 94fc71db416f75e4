-- wrk script: one form POST with an optional session cookie, from the environment.
wrk.method = "POST"
wrk.body = os.getenv("BRAWL_BODY") or ""
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local cookie = os.getenv("BRAWL_COOKIE")
if cookie and cookie ~= "" then
  wrk.headers["Cookie"] = cookie
end
