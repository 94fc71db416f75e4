// The replay's JSON text.
#include "protocol/replay.h"

#include <nlohmann/json.hpp>

namespace brawl::protocol {
namespace {
using Json = nlohmann::ordered_json;
}  // namespace

// Upgrades, drags and keys go out as bare arrays, so the order of their elements is part of the
// format and must match the indexes ReadReplay uses. An upgrade of character 3 to damage 20 is
// written as [3,20].
std::string WriteReplay(const Replay& r) {
  Json j;
  j["format"] = r.format;
  j["build"] = r.build;
  j["run_seed"] = std::to_string(r.runSeed);  // text: JSON readers lose integers past 2^53
  j["battle_number"] = r.battleNumber;
  j["mode"] = r.mode;
  j["attacker_id"] = r.attackerId;
  j["defender_id"] = r.defenderId;
  j["school_id"] = r.schoolId;
  j["squad"] = r.squad;
  Json up = Json::array();
  for (auto [c, d] : r.upgrades) up.push_back({c, d});
  j["upgrades"] = up;
  j["attack_formation"] = r.attackFormation;
  j["custom_positions"] = r.customPositions;
  j["opponent"] = r.opponent;
  j["keyboard"] = r.keyboard;
  Json drags = Json::array();
  for (const auto& d : r.drags) drags.push_back({d.step, d.slot, d.x, d.y, d.z});
  j["drags"] = drags;
  Json keys = Json::array();
  for (const auto& k : r.keys) keys.push_back({k.steps, k.mask});
  j["keys"] = keys;
  Json o;
  o["result"] = r.result;
  o["forfeited"] = r.forfeited;
  o["forfeit_step"] = r.forfeitStep;
  o["steps"] = r.steps;
  Json deaths = Json::array();
  for (const auto& d : r.deaths)
    deaths.push_back(
        {{"side", d.side}, {"slot", d.slot}, {"character", d.character}, {"cause", d.cause}, {"step", d.step}});
  o["deaths"] = deaths;
  j["outcome"] = o;
  // This dump is the strict one: it throws when a string holds invalid UTF-8.
  return j.dump() + "\n";
}

std::optional<Replay> ReadReplay(const std::string& text, std::string& why) {
  // Bounded: a replay of a long battle is a few kilobytes; anything far larger is no replay.
  constexpr std::size_t kMaxBytes = 4 << 20;
  // Tested before parsing, so an oversized text costs no parse. The bound is 4 * 2^20 = 4194304
  // bytes.
  if (text.size() > kMaxBytes) {
    why = "larger than a replay can be (" + std::to_string(text.size()) + " bytes)";
    return std::nullopt;
  }
  // With exceptions off, broken JSON gives a discarded value, which is no object, so it shares the
  // next branch with arrays and plain numbers.
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) {
    why = "not a replay (no JSON object)";
    return std::nullopt;
  }
  try {
    Replay r;
    // The format is read first, so a replay of another format is named as such instead of failing
    // on some field it lacks.
    r.format = j.at("format").get<int>();
    if (r.format != kReplayFormat) {
      why = "replay format " + std::to_string(r.format) + " (this build reads " + std::to_string(kReplayFormat) + ")";
      return std::nullopt;
    }
    r.build = j.at("build").get<std::string>();
    // std::stoull throws for text without a number or past 64 bits; the catch below turns that
    // into a reason.
    r.runSeed = std::stoull(j.at("run_seed").get<std::string>());
    r.battleNumber = j.at("battle_number").get<int>();
    r.mode = j.at("mode").get<std::string>();
    // value() supplies the default only for an absent key; a value of the wrong type still throws.
    // The fields read with at() are required.
    r.attackerId = j.value("attacker_id", 0);
    r.defenderId = j.value("defender_id", 0);
    r.schoolId = j.value("school_id", 0);
    // Fewer than six elements throw, here and for the two formation arrays.
    r.squad = j.at("squad").get<std::array<int, 6>>();
    for (const auto& u : j.at("upgrades")) r.upgrades.emplace_back(u.at(0).get<int>(), u.at(1).get<int>());
    r.attackFormation = j.at("attack_formation").get<std::array<std::string, 6>>();
    r.customPositions = j.at("custom_positions").get<std::array<std::string, 6>>();
    r.opponent = j.at("opponent").get<std::string>();
    r.keyboard = j.at("keyboard").get<bool>();
    for (const auto& d : j.at("drags"))
      r.drags.push_back({d.at(0).get<std::int64_t>(), d.at(1).get<int>(), d.at(2).get<float>(), d.at(3).get<float>(),
                         d.at(4).get<float>()});
    for (const auto& k : j.at("keys")) r.keys.push_back({k.at(0).get<std::int64_t>(), k.at(1).get<std::uint32_t>()});
    const Json& o = j.at("outcome");
    r.result = o.at("result").get<int>();
    r.forfeited = o.value("forfeited", false);
    r.forfeitStep = o.value("forfeit_step", std::int64_t{-1});
    r.steps = o.at("steps").get<std::int64_t>();
    for (const auto& d : o.at("deaths"))
      r.deaths.push_back({d.at("side").get<std::string>(), d.at("slot").get<int>(), d.at("character").get<int>(),
                          d.at("cause").get<std::string>(), d.at("step").get<std::int64_t>()});
    return r;
  } catch (const std::exception& e) {
    // Missing keys, wrong types and bad seeds all arrive here, and the half-filled record is
    // dropped with the try block.
    why = std::string("a broken replay: ") + e.what();
    return std::nullopt;
  }
}

// Call it once per fixed step, steps without keys included, because a run's position in time is
// just the sum of the runs before it. Masks 0, 0, 5 give the runs {2, 0} and {1, 5}.
void AppendKeys(std::vector<ReplayKeys>& runs, std::uint32_t mask) {
  if (!runs.empty() && runs.back().mask == mask) {
    ++runs.back().steps;
    return;
  }
  runs.push_back({1, mask});
}

// Walks the runs, taking each one's length off `step` until it falls inside one. With {2, 0} and
// {1, 5}, step 2 is not below 2, becomes 0, and lands in the second run: mask 5. Step 3 runs off
// the end. Steps count from 0.
std::uint32_t KeysAt(const std::vector<ReplayKeys>& runs, std::int64_t step) {
  for (const auto& r : runs) {
    if (step < r.steps) return r.mask;
    step -= r.steps;
  }
  return 0;
}

}  // namespace brawl::protocol
