// Preference store on a real SQLite file: semantics, durability across a crash, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "platform/store/player_prefs.h"
#include "platform/store/preference_store.h"
#include "support/test_game.h"
#include "support/scratch.h"

using brawl::testing::TempDir;

namespace brawl {
namespace {

namespace fs = std::filesystem;

TEST(PreferenceStoreTest, IntsAndStringsByKeyWithDefaultsAndDeleteAll) {
  TempDir dir;
  PreferenceStore s(dir.path / "prefs.db");
  EXPECT_TRUE(s.persistent());
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "prefs.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the player's identity
  EXPECT_FALSE(s.HasKey("player_id"));
  EXPECT_EQ(s.GetInt("player_id"), 0);
  EXPECT_EQ(s.GetString("player_name"), "");
  EXPECT_EQ(s.GetString("game_mode", "random"), "random");

  s.SetInt("player_id", -42);
  s.SetString("player_name", "Budi \xC3\xA9");
  s.SetInt("Player_Id", 7);  // keys are case-sensitive
  EXPECT_EQ(s.GetInt("player_id"), -42);
  EXPECT_EQ(s.GetInt("Player_Id"), 7);
  EXPECT_EQ(s.GetString("player_name"), "Budi \xC3\xA9");

  // Writing replaces the value, also across types; the other type then reads as absent.
  s.SetString("player_id", "x");
  EXPECT_TRUE(s.HasKey("player_id"));
  EXPECT_EQ(s.GetInt("player_id", 5), 5);
  EXPECT_EQ(s.GetString("player_id"), "x");
  s.SetInt("player_id", 2147483647);
  EXPECT_EQ(s.GetInt("player_id"), 2147483647);
  EXPECT_EQ(s.GetString("player_id", "none"), "none");

  s.DeleteAll();
  EXPECT_FALSE(s.HasKey("player_id"));
  EXPECT_FALSE(s.HasKey("player_name"));
}

TEST(PreferenceStoreTest, WriteIsDurableWhenTheProcessDiesRightAfter) {
  TempDir dir;
  const auto file = dir.path / "prefs.db";
  pid_t child = ::fork();
  if (child == 0) {
    auto* s = new PreferenceStore(file);  // never closed: the process dies with it open
    s->SetInt("player_coin", 150);
    s->SetString("player_email", "abc@def");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  PreferenceStore again(file);
  EXPECT_EQ(again.GetInt("player_coin"), 150);
  EXPECT_EQ(again.GetString("player_email"), "abc@def");
}

TEST(PreferenceStoreTest, ReadsGoToTheStoreSoAnotherWriterIsSeen) {
  TempDir dir;
  PreferenceStore a(dir.path / "prefs.db");
  PreferenceStore b(dir.path / "prefs.db");
  a.SetInt("need_refresh", 1);
  EXPECT_EQ(b.GetInt("need_refresh"), 1);
  b.SetInt("need_refresh", 0);
  EXPECT_EQ(a.GetInt("need_refresh"), 0);
}

TEST(PreferenceStoreTest, CorruptFileGivesErrorLineAndFreshStore) {
  testing::TestGame game;  // captures the error line
  TempDir dir;
  const auto file = dir.path / "prefs.db";
  {
    std::ofstream out(file, std::ios::binary);
    out << "SQLite format 3" << std::string(4096, '\x7f');
  }
  PreferenceStore s(file);
  EXPECT_TRUE(game.LoggedError("preference store"));
  EXPECT_TRUE(game.LoggedError("starting a fresh store"));
  EXPECT_TRUE(s.persistent());
  EXPECT_TRUE(fs::exists(dir.path / "prefs.db.corrupt"));
  s.SetInt("fixing_register", 1);
  EXPECT_EQ(PreferenceStore(file).GetInt("fixing_register"), 1);
}

TEST(PreferenceStoreTest, UnusablePathFallsBackToMemoryWithErrorLine) {
  testing::TestGame game;
  TempDir dir;
  fs::create_directory(dir.path / "taken");
  PreferenceStore s(dir.path / "taken");  // a directory stands where the file should be
  EXPECT_TRUE(game.LoggedError("in memory only"));
  EXPECT_FALSE(s.persistent());
  EXPECT_TRUE(fs::is_directory(dir.path / "taken"));
  s.SetInt("player_id", 3);
  EXPECT_EQ(s.GetInt("player_id"), 3);
}

// Only a store that opens and fails its check is damaged; one held by another program, or that cannot be
// used for any other reason, is left exactly as it was and reported (the program then ends with the reason).
TEST(PreferenceStoreTest, AHealthyStoreThatCannotBeOpenedIsLeftAsItWas) {
  testing::TestGame game;
  TempDir dir;
  const auto file = dir.path / "prefs.db";
  PreferenceStore(file).SetInt("player_id", 433);
  {
    // Another program holds the store locked (as a rollback-journal writer does) for longer than we wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    PreferenceStore locked(file, 300);
    EXPECT_FALSE(locked.persistent());
    EXPECT_NE(locked.why().find("locked by another program"), std::string::npos) << locked.why();
    EXPECT_TRUE(game.LoggedError("in memory only"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  }
  EXPECT_FALSE(fs::exists(dir.path / "prefs.db.corrupt"));
  EXPECT_EQ(PreferenceStore(file).GetInt("player_id"), 433);

  // Not a regular file: reported, left in place.
  const auto fifo = dir.path / "fifo.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PreferenceStore notAFile(fifo);
  EXPECT_FALSE(notAFile.persistent());
  EXPECT_NE(notAFile.why().find("not a regular file"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "fifo.db.corrupt"));
}

TEST(PreferenceStoreTest, EveryDamagedStoreIsKeptAside) {
  testing::TestGame game;
  TempDir dir;
  const auto file = dir.path / "prefs.db";
  for (int round = 0; round < 2; ++round) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "SQLite format 3" << std::string(4096, '\x7f');
    EXPECT_TRUE(PreferenceStore(file).persistent());
  }
  EXPECT_TRUE(fs::exists(dir.path / "prefs.db.corrupt"));
  EXPECT_TRUE(fs::exists(dir.path / "prefs.db.corrupt.2"));
}

TEST(PlayerPrefsTest, AccessUsesTheEngineService) {
  testing::TestGame game;
  TempDir dir;
  auto& store = game->EmplaceService<PreferenceStore>(dir.path / "prefs.db");
  PlayerPrefs(game.engine()).SetInt("card_3", 5);
  EXPECT_EQ(store.GetInt("card_3"), 5);
  EXPECT_TRUE(PlayerPrefs(game.engine()).HasKey("card_3"));
  EXPECT_FALSE(PlayerPrefs(game.engine()).HasKey("card_0"));
  PlayerPrefs(game.engine()).DeleteAll();
  EXPECT_FALSE(store.HasKey("card_3"));
}

}  // namespace
}  // namespace brawl
