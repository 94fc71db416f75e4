// First-start data: the six-character catalog, and seeded defenders with squads, formations and schools.
#include <spdlog/spdlog.h>

#include "server/rules/game.h"
#include "server/rules/validate.h"

namespace brawl::rules {
namespace {

// Fills a new database with the character catalog and, if the options ask for it, a fixed set of
// defenders. seed_if_new does both in one write transaction under a global lock: the catalog goes
// in when the characters table is empty, the defenders when the meta table has no 'seeded' row.
// Each defender becomes rows in the player, card, position, upgrade and school tables, and
// refresh_defence then builds the record attackers fetch from those rows.
struct SeedCharacter {
  int id;
  const char* name;
  int hit;  // the weapon damage of a character never upgraded; the game's fighter templates deal the same
};
// Ids must run from 1 without gaps and in order, because the upgrade loop below finds character c
// at index c - 1.
constexpr SeedCharacter kCatalog[] = {{1, "Bima", 12},  {2, "Arjuna", 15}, {3, "Srikandi", 18},
                                      {4, "Gatot", 14}, {5, "Nakula", 20}, {6, "Sadewa", 16}};

struct SeedDefender {
  const char* name;
  int coin;
  // Character id per slot; 0 leaves the slot empty and is not counted in squad_size.
  std::array<int, 6> squad;
  // One "x:y" text per slot, empty slots included; seed_if_new refuses one that parse_position
  // cannot read.
  std::array<const char*, 6> formation;
  std::array<int, 6> upgrades;  // upgrades bought per character id 1..6 (each adds 1 to the hit value)
  const char* school;
};

// Formations stay inside the field band (156..562 on both axes) so every defender stands on the ground.
const SeedDefender kDefenders[] = {
    {"Budi",
     620,
     {1, 2, 3, 4, 5, 6},
     {"264:380.005", "481:380.005", "372:208.005", "191:208.005", "540:208.005", "360.37:160"},
     {4, 0, 0, 2, 0, 0},
     "SMA Negeri 1"},
    {"Sari",
     540,
     {2, 2, 3, 3, 5, 5},
     {"200:400", "300:400", "400:400", "500:400", "250:250", "450:250"},
     {0, 3, 1, 0, 0, 0},
     "SMA Harapan Bangsa"},
    {"Andi",
     480,
     {4, 4, 4, 1, 1, 6},
     {"360:500", "260:450", "460:450", "200:300", "520:300", "360:200"},
     {0, 0, 0, 5, 0, 0},
     "SMK Teknik Jaya"},
    {"Dewi",
     430,
     {3, 5, 6, 0, 0, 0},
     {"264:380.005", "481:380.005", "372:208.005", "191:208.005", "540:208.005", "360.37:160"},
     {0, 0, 2, 0, 1, 0},
     "SMA Pelita"},
    {"Rudi",
     390,
     {6, 6, 5, 5, 4, 4},
     {"180:540", "540:540", "180:180", "540:180", "360:360", "360:250"},
     {0, 0, 0, 0, 0, 4},
     "SMP Merdeka"},
    {"Wati",
     350,
     {1, 3, 5, 0, 2, 4},
     {"300:300", "420:300", "360:420", "360:180", "240:420", "480:420"},
     {1, 1, 1, 1, 1, 1},
     "SMA Tunas Muda"},
    {"Joko",
     310,
     {5, 4, 3, 2, 1, 0},
     {"264:380.005", "481:380.005", "372:208.005", "191:208.005", "540:208.005", "360.37:160"},
     {0, 0, 0, 0, 0, 0},
     "SMK Bhakti"},
    {"Rina",
     270,
     {2, 4, 6, 2, 4, 6},
     {"220:520", "360:520", "500:520", "220:260", "360:260", "500:260"},
     {0, 2, 0, 2, 0, 2},
     "SMA Cendekia"},
    {"Agus",
     230,
     {1, 1, 2, 2, 0, 0},
     {"330:330", "390:330", "330:390", "390:390", "264:380.005", "481:380.005"},
     {3, 3, 0, 0, 0, 0},
     "SMP Garuda"},
    {"Lina",
     200,
     {3, 0, 0, 6, 0, 0},
     {"360:450", "264:380.005", "481:380.005", "360:250", "540:208.005", "191:208.005"},
     {0, 0, 1, 0, 0, 1},
     "SMA Nusantara"},
};

}  // namespace

bool Game::seed_if_new() {
  auto tx = store_.begin(store::Mode::Write);
  // Taken before the first check, so that two servers starting on one database do not both find it
  // empty and insert everything twice.
  tx->lock_global();
  // Independent of opt_.seed, as a server without seeded defenders still needs characters. It also
  // comes before the defenders, whose status rows are read by a join that starts from this table.
  if (tx->query("SELECT COUNT(*) FROM characters").at(0).i(0) == 0) {
    for (const auto& c : kCatalog) {
      std::string icon = "Card" + std::to_string(c.id);
      tx->query(
          "INSERT INTO characters (id, name, default_max_health, default_hit_value, icon, resource_name)"
          " VALUES ($1, $2, 100, $3, $4, $5)",
          {std::int64_t{c.id}, std::string(c.name), std::int64_t{c.hit}, icon, icon});
    }
  }
  bool seeded = false;
  // The marker decides, not the number of players: a database that already has players but no
  // marker still gets the defenders.
  if (opt_.seed && tx->query("SELECT 1 FROM meta WHERE key = 'seeded'").empty()) {
    const std::string now = stamp();
    int n = 0;
    for (const auto& d : kDefenders) {
      ++n;
      // An empty password hash can never verify: seeded defenders cannot be logged into.
      auto rows = tx->query(
          "INSERT INTO players (email, name, password_hash, coin, created_at) VALUES ($1, $2, '', 0, $3) RETURNING id",
          {"defender" + std::to_string(n) + "@seed.brawl.invalid", std::string(d.name), now});
      const int id = static_cast<int>(rows.at(0).i(0));
      // The player row starts at 0 coins and the grant goes through the ledger, so the opening
      // balance is booked with a reason like other coin changes.
      ledger_.change(*tx, id, 0, d.coin, reason::kSeedGrant, 0);
      std::vector<store::Value> cards{std::int64_t{id}};
      int size = 0;
      for (int c : d.squad) {
        cards.emplace_back(std::int64_t{c});
        // Adds 1 for a filled slot: {1, 3, 5, 0, 2, 4} gives 5.
        size += c != 0;
      }
      cards.emplace_back(std::int64_t{size});
      tx->query(
          "INSERT INTO cards (player_id, card_0, card_1, card_2, card_3, card_4, card_5, squad_size)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
          cards);
      std::vector<store::Value> pos{std::int64_t{id}};
      for (const char* p : d.formation) {
        // Thrown before the commit, so a mistyped formation stops the seeding instead of storing a
        // text that cannot be parsed.
        if (!parse_position(p)) throw std::logic_error(std::string("bad seed position ") + p);
        pos.emplace_back(std::string(p));
      }
      tx->query(
          "INSERT INTO positions (player_id, card_0, card_1, card_2, card_3, card_4, card_5)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7)",
          pos);
      for (int c = 1; c <= 6; ++c) {
        const int bought = d.upgrades[static_cast<std::size_t>(c - 1)];
        // No row is needed for a character never upgraded: load_statuses falls back to the
        // catalog's values.
        if (bought == 0) continue;
        // The stored value is the total, not the bonus: Budi's four upgrades of character 1 give
        // 12 + 4 = 16.
        const int hit = kCatalog[c - 1].hit + bought;
        tx->query(
            "INSERT INTO character_status (player_id, character_id, default_max_health, default_hit_value,"
            " status, index_card) VALUES ($1, $2, 100, $3, 'active', 0)",
            {std::int64_t{id}, std::int64_t{c}, std::int64_t{hit}});
      }
      tx->query("INSERT INTO schools (name, player_id, owned_since) VALUES ($1, $2, $3)",
                {std::string(d.school), std::int64_t{id}, now});
      // Last of the defender's steps, since it reads back the cards, positions and upgrades
      // written above; called earlier, it would store a record without them.
      refresh_defence(*tx, id);
    }
    // Written in the same transaction as the defenders, so the marker is never committed without
    // them.
    tx->query("INSERT INTO meta (key, value) VALUES ('seeded', $1)", {now});
    seeded = true;
  }
  // Also needed when no defenders were seeded, because the catalog may have been inserted.
  tx->commit();
  if (seeded) spdlog::info("seeded {} defenders and their schools", std::size(kDefenders));
  return seeded;
}

}  // namespace brawl::rules
