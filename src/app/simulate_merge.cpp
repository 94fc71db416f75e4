// `brawl simulate --merge`: the --json files of a study's shards read back, row by row, into the whole study.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/simulate.h"
#include "battle/battle_seed.h"

namespace brawl::app::sim {
namespace {

using Json = nlohmann::json;

// The study's description without what differs from shard to shard.
Json StudyKey(Json head) {
  // head is a copy, so the caller can still read "first" and "last" from its own object
  // afterwards. Shards 1/2 and 2/2 of one study differ in these keys alone and so give equal
  // results.
  for (const char* k : {"shard", "first", "last"}) head.erase(k);
  return head;
}

// Each key is tested with contains before it is read, because operator[] on a const object must
// not be given a missing key. On failure side may be partly filled.
bool ReadSide(const Json& j, Side& side) {
  if (!j.is_object() || !j.contains("squad") || !j["squad"].is_array() || j["squad"].size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    const Json& c = j["squad"][i];
    // The type test comes first, as get<int> throws on a value that is not a number. 0 passes as
    // an empty slot.
    if (!c.is_number_integer() || c.get<int>() < 0 || c.get<int>() > kLastCharacter) return false;
    side.squad[i] = c.get<int>();
  }
  std::string why;
  // Upgrades are stored as the text the command line takes, so the same parser applies the same
  // rules to them.
  if (!j.contains("upgrades") || !j["upgrades"].is_string() ||
      !ParseUpgrades(j["upgrades"].get<std::string>(), side.upgrades, why))
    return false;
  if (!j.contains("formation") || !j["formation"].is_array() || j["formation"].size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (!j["formation"][i].is_string()) return false;
    side.formation[i] = j["formation"][i].get<std::string>();
  }
  return true;
}

// at() and get() throw on a missing key or a wrong type, and the catch turns that into a reason.
// ReadSide returns false instead, which lets the message name the matchup.
bool ReadStudy(const Json& head, Study& study, std::string& why) {
  try {
    study = Study{};
    study.seed = head.at("seed").get<std::uint64_t>();
    study.matrix = head.at("matrix").get<bool>();
    study.battlesEach = head.at("battles_each").get<std::int64_t>();
    study.limitSeconds = head.at("limit").get<double>();
    for (const Json& m : head.at("matchups")) {
      Matchup mu;
      mu.name = m.at("name").get<std::string>();
      if (!ReadSide(m.at("attack"), mu.attack) || !ReadSide(m.at("defend"), mu.defend)) {
        why = "matchup \"" + mu.name + "\" is not a squad as brawl writes it";
        return false;
      }
      study.matchups.push_back(std::move(mu));
    }
  } catch (const Json::exception& e) {
    why = std::string("the study's description is not as brawl writes it (") + e.what() + ")";
    return false;
  }
  // The empty list is ruled out before it could become a division by zero. Dividing the maximum
  // avoids an overflowing product: with 36 matchups, battlesEach may be at most 59652323. The
  // bound also makes every battle number of the study fit an int.
  if (study.matchups.empty() || study.battlesEach < 1 ||
      study.battlesEach > kMaxBattles / static_cast<std::int64_t>(study.matchups.size())) {
    why = "the study's description names no battles or more than " + std::to_string(kMaxBattles);
    return false;
  }
  return true;
}

// -2 marks a text that is none of the three outcomes, since -1 already means undecided.
int OutcomeOf(const std::string& text) {
  return text == "won" ? 1 : text == "lost" ? 0 : text == "undecided" ? -1 : -2;
}

// Both ends are inclusive, so a part without battles has last equal to first - 1.
struct FileRange {
  std::int64_t first = 0, last = 0;
  std::string file;
};

}  // namespace

// Files may come in any order: each is checked and tallied alone, then the ranges are compared.
// study and tally are filled along the way, so after a false they may describe only some of the
// files.
bool MergeShards(const std::vector<std::string>& files, Study& study, Tally& tally, std::string& why) {
  Json key;  // the first file's study, which every other file must share
  std::vector<FileRange> ranges;
  for (const std::string& file : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      why = file + ": not a readable file";
      return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      why = file + ": cannot be read";
      return false;
    }
    Study mine;
    bool haveStudy = false;
    FileRange range{0, 0, file};
    std::int64_t expect = 0;  // the next battle number in the file
    Tally part;
    std::string fault;
    std::string topKey;
    // Each row is counted as soon as it is read and then dropped: a shard of millions of battles is never
    // held whole.
    auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
      // The first fault stands: later events are refused unread, so nothing more is counted from
      // this file.
      if (!fault.empty()) return false;
      // Depth 1 holds the keys of the outermost object, so topKey tells which of its members the
      // later events belong to.
      if (depth == 1 && event == Json::parse_event_t::key) topKey = parsed.get<std::string>();
      if (depth == 1 && event == Json::parse_event_t::object_end && topKey == "study") {
        std::string bad;
        if (!ReadStudy(parsed, mine, bad)) {
          fault = bad;
          return false;
        }
        // key is null only until the first description is accepted. That file sets the study and
        // sizes the tally; the others must match its key.
        if (key.is_null()) {
          key = StudyKey(parsed);
          study = mine;
          tally = Tally(mine.matchups.size());
        } else if (StudyKey(parsed) != key) {
          fault = "not a part of the same study as " + files.front() + " (its seed, matchups, battles or limit differ)";
          return false;
        }
        try {
          range.first = parsed.at("first").get<std::int64_t>();
          range.last = parsed.at("last").get<std::int64_t>();
        } catch (const Json::exception&) {
          fault = "the study's description names no first and last battle";
          return false;
        }
        // last may be first - 1, which is a part without battles, such as first 5 and last 4;
        // anything lower is refused.
        if (range.first < 1 || range.last > mine.total() || range.last < range.first - 1) {
          fault = "battles " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                  " are not in a study of " + std::to_string(mine.total());
          return false;
        }
        expect = range.first;
        part = Tally(mine.matchups.size());
        haveStudy = true;
        return true;
      }
      // A row is an object inside the "battles" array, hence depth 2, and it is complete at its
      // object_end. The objects nested in a row end deeper and pass through to stay part of it.
      if (depth == 2 && event == Json::parse_event_t::object_end && topKey == "battles") {
        // Without the description battlesEach would still be 0, and the matchup division below
        // would divide by it.
        if (!haveStudy) {
          fault = "the battles come before the study's description (brawl writes it first)";
          return false;
        }
        try {
          BattleResult r;
          r.number = parsed.at("battle").get<std::int64_t>();
          // Numbers must rise by one from range.first, so a gap, a repeat or a swapped row within
          // a file is caught at once. The second test catches rows beyond the file's stated last
          // battle.
          if (r.number != expect || r.number > range.last) {
            fault = "battle " + std::to_string(r.number) + " where battle " + std::to_string(expect) +
                    " was due (the file's battles are " + std::to_string(range.first) + "-" +
                    std::to_string(range.last) + ")";
            return false;
          }
          r.seed = parsed.at("seed").get<std::uint64_t>();
          // The cast to int fits because range.last is at most the study's total, which ReadStudy
          // has bounded.
          if (r.seed != BattleSeed(mine.seed, static_cast<int>(r.number))) {
            fault = "battle " + std::to_string(r.number) + " has a seed the study's seed does not give it";
            return false;
          }
          // Numbers count from 1, hence the subtraction: with 100 battles each, battle 100 gives
          // 0, battle 101 gives 1 and battle 250 gives 2.
          r.matchup = static_cast<int>((r.number - 1) / mine.battlesEach);
          const Matchup& m = mine.matchups[static_cast<std::size_t>(r.matchup)];
          if (parsed.at("attack").get<std::string>() != m.attack.Label() ||
              parsed.at("defend").get<std::string>() != m.defend.Label()) {
            fault = "battle " + std::to_string(r.number) + " is not of matchup \"" + m.name + "\"";
            return false;
          }
          r.outcome = OutcomeOf(parsed.at("outcome").get<std::string>());
          r.seconds = parsed.at("seconds").get<double>();
          for (const Json& d : parsed.at("deaths")) {
            Death death;
            death.attacker = d.at("side").get<std::string>() == "attack";
            death.character = d.at("character").get<int>();
            death.seconds = d.at("seconds").get<double>();
            const std::string cause = d.at("cause").get<std::string>();
            const auto* at = std::find(std::begin(kCauseNames), std::end(kCauseNames), cause);
            if (at == std::end(kCauseNames)) {
              fault = "battle " + std::to_string(r.number) + " names an unknown cause of death \"" + cause + "\"";
              return false;
            }
            // The position in kCauseNames becomes the enum value, so that list must keep the order
            // of DeathCause.
            death.cause = static_cast<Cause>(at - std::begin(kCauseNames));
            r.deaths.push_back(death);
          }
          if (r.outcome < -1) {
            fault = "battle " + std::to_string(r.number) + " has no outcome brawl writes";
            return false;
          }
          // Rows go into the file's own part, not the shared tally, so a file that fails further
          // on adds nothing to it. expect moves on only after the row is counted.
          part.Add(m, r);
          ++expect;
        } catch (const Json::exception& e) {
          fault =
              "battle row after battle " + std::to_string(expect - 1) + " is not as brawl writes it (" + e.what() + ")";
          return false;
        }
        return false;  // counted: not kept
      }
      return true;
    };
    try {
      const Json rest = Json::parse(in, callback);  // the study and an empty list: the rows were dropped
      (void)rest;
    } catch (const Json::exception& e) {
      // A fault found by the callback says more than a later syntax error, so it is not
      // overwritten.
      if (fault.empty()) fault = std::string("not a whole --json file of brawl simulate (") + e.what() + ")";
    }
    if (fault.empty() && !haveStudy) fault = "has no study description (is it a --json file of brawl simulate?)";
    // A file for battles 101-200 that stops after 150 leaves expect at 151, not 201. A part
    // without battles passes, as expect is still first, which is last + 1.
    if (fault.empty() && expect != range.last + 1)
      fault = "ends after battle " + std::to_string(expect - 1) + " of " + std::to_string(range.first) + "-" +
              std::to_string(range.last) + " (was its shard cut short?)";
    if (!fault.empty()) {
      why = file + ": " + fault;
      return false;
    }
    tally.Merge(part);
    ranges.push_back(range);
  }
  // Every battle of the study in exactly one file.
  std::sort(ranges.begin(), ranges.end(), [](const FileRange& a, const FileRange& b) { return a.first < b.first; });
  // next is the lowest battle not yet covered. With the ranges sorted by first, one pass finds
  // both overlaps and gaps.
  std::int64_t next = 1;
  for (const FileRange& r : ranges) {
    // An empty part may start inside another file's range and would otherwise be reported as an
    // overlap.
    if (r.last < r.first) continue;  // a part without battles
    // After 1-100, next is 101, so a file with 90-200 is reported for battles 90-100.
    if (r.first < next) {
      why = r.file + ": battles " + std::to_string(r.first) + "-" + std::to_string(std::min(r.last, next - 1)) +
            " are in another file too";
      return false;
    }
    if (r.first > next) {
      why = "battles " + std::to_string(next) + "-" + std::to_string(r.first - 1) + " of " +
            std::to_string(study.total()) + " are in none of the files (a shard missing?)";
      return false;
    }
    next = r.last + 1;
  }
  // The loop sees gaps only in front of a range, so battles missing at the end of the study need
  // this check.
  if (next <= study.total()) {
    why = "battles " + std::to_string(next) + "-" + std::to_string(study.total()) + " of " +
          std::to_string(study.total()) + " are in none of the files (a shard missing?)";
    return false;
  }
  return true;
}

}  // namespace brawl::app::sim
