-- wrk script: real result reports. Each request is a pipelined pair on one connection: the attacker fetches the
-- defender (which opens the battle for its session), then reports a result against it (which settles it).
-- BRAWL_ATTACKERS names a file of "player_id cookie" lines; each wrk thread takes every n-th line and uses its
-- attackers in turn, so one attacker's pairs never overlap while the thread has fewer connections than attackers.
-- BRAWL_DEFENDERS is a list of defender ids ("1,2,3"), used in turn; results alternate between won and lost.
-- wrk counts both answers of a pair as requests and measures the latency of the whole pair.
local threads = {}

function setup(thread)
  thread:set("index", #threads)
  table.insert(threads, thread)
end

local pairs_ = {}
local next_pair = 1

function init(args)
  local attackers = {}
  local k = 0
  for line in io.lines(os.getenv("BRAWL_ATTACKERS")) do
    local id, cookie = line:match("^(%d+) (.+)$")
    if id and k % tonumber(os.getenv("BRAWL_WRK_THREADS")) == index then
      table.insert(attackers, {id = id, cookie = cookie})
    end
    k = k + 1
  end
  local defenders = {}
  for d in os.getenv("BRAWL_DEFENDERS"):gmatch("%d+") do table.insert(defenders, d) end
  -- Attacker a meets defender (a + round) and alternates its result, over as many rounds as there are defenders.
  for round = 0, #defenders - 1 do
    for a, att in ipairs(attackers) do
      local def = defenders[(a + round) % #defenders + 1]
      local h = {["Content-Type"] = "application/x-www-form-urlencoded", ["Cookie"] = att.cookie}
      local fetch = wrk.format("POST", "/players/getmusuhdata", h, "player_id=" .. def)
      local report = wrk.format("POST", "/players/sendresult", h,
        "penyerang_id=" .. att.id .. "&bertahan_id=" .. def .. "&result=" .. ((a + round) % 2))
      table.insert(pairs_, fetch .. report)
    end
  end
end

function request()
  -- wrk first calls this once outside any thread, only to count the requests of one write (two).
  if #pairs_ == 0 then return wrk.format("GET", "/") .. wrk.format("GET", "/") end
  local r = pairs_[next_pair]
  next_pair = next_pair % #pairs_ + 1
  return r
end
