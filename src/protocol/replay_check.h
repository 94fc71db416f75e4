// The operator's checks of kept replays (the game server answers them to loopback callers only): the replays not yet
// checked, and the verdict of playing one again. A replay itself is fetched at kReplayPathPrefix + its id.
#pragma once

#include <string>

#include "platform/net/json_mapper.h"

namespace brawl::protocol {

// GET: Items of ReplayUnchecked, the replays no verdict was posted for yet.
inline constexpr const char* kReplayUnchecked = "/replays/unchecked";
// POST kReplayPathPrefix + id + kReplayVerdictSuffix with a ReplayVerdict as its JSON body.
inline constexpr const char* kReplayVerdictSuffix = "/verdict";

struct ReplayUnchecked {
  int id = 0;
  BRAWL_JSON_FIELDS(ReplayUnchecked, id)
};

struct ReplayVerdict {
  bool agrees = false;     // the replay played again to the recorded deaths and outcome
  int result = -1;         // the outcome it played out to: 1 won, 0 lost, -1 undecided
  std::string difference;  // the first difference; empty when it agrees
  BRAWL_JSON_FIELDS(ReplayVerdict, agrees, result, difference)
};

}  // namespace brawl::protocol
