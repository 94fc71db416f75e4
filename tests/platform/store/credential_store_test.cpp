// Sealed credential file: round trip, owner-only modes, nothing in the clear, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/store/credential_store.h"
#include "platform/store/data_dir.h"
#include "support/test_game.h"
#include "support/scratch.h"

using brawl::testing::TempDir;

namespace brawl {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the nine permission bits. The struct starts zeroed, so a failed stat gives 0, which
// matches none of the modes expected below.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(CredentialStoreTest, EntriesSurviveReopenAndDelete) {
  TempDir dir;
  {
    // This store is gone before the next one opens the same directory, so what the second reads
    // must have come from disk.
    CredentialStore c(dir.path / "data");
    EXPECT_EQ(c.Get("player_password"), "");
    EXPECT_FALSE(c.Has("player_password"));
    c.Set("player_password", "Xy7pQ2aZ");
    c.Set("brawl_session", "beef");
  }
  CredentialStore c(dir.path / "data");
  EXPECT_EQ(c.Get("player_password"), "Xy7pQ2aZ");
  EXPECT_EQ(c.Get("brawl_session"), "beef");
  c.Delete("player_password");
  EXPECT_FALSE(c.Has("player_password"));
  EXPECT_EQ(c.Get("brawl_session"), "beef");
  c.DeleteAll();
  EXPECT_FALSE(c.Has("brawl_session"));
}

TEST(CredentialStoreTest, FilesAreOwnerOnlyAndHoldNoPasswordInTheClear) {
  TempDir dir;
  const std::string password = "Secr3tPw";
  CredentialStore c(dir.path / "data");
  c.Set("player_password", password);
  EXPECT_EQ(Mode(dir.path / "data"), 0700u);
  EXPECT_EQ(Mode(c.sealedFile()), 0600u);
  EXPECT_EQ(Mode(c.keyFile()), 0600u);
  // Walks whatever the store left in the directory, not just the two known files, so a leftover
  // temporary copy would be searched too. Entry names must be as unreadable as their values.
  for (auto& entry : fs::directory_iterator(dir.path / "data")) {
    const std::string bytes = Slurp(entry.path());
    EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("player_password"), std::string::npos) << entry.path();
  }
  // A rewrite keeps the modes even when someone loosened them.
  ::chmod(c.sealedFile().c_str(), 0644);
  // The value has to differ from the stored one: setting the same value again writes nothing, and
  // the loosened mode would stay.
  c.Set("player_password", "another1");
  EXPECT_EQ(Mode(c.sealedFile()), 0600u);
}

TEST(CredentialStoreTest, DamagedFilesReadAsEmptyWithAnErrorLine) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing. They change the files
    // behind a store that is still open, so Get has to notice the damage on disk and not answer
    // from memory.
    void (*damage)(const CredentialStore&);
  };
  const Case cases[] = {
      {"flipped byte",
       [](const CredentialStore& c) {
         std::string s = Slurp(c.sealedFile());
         // Flips one bit in the middle and keeps the length, so the size gives nothing away.
         s[s.size() / 2] ^= 0x20;
         std::ofstream(c.sealedFile(), std::ios::binary | std::ios::trunc) << s;
       }},
      {"truncated",
       [](const CredentialStore& c) { std::ofstream(c.sealedFile(), std::ios::binary | std::ios::trunc) << "abc"; }},
      {"key lost", [](const CredentialStore& c) { fs::remove(c.keyFile()); }},
  };
  for (const auto& k : cases) {
    // Captures the log, and is made anew for each case so that an error line from an earlier case
    // cannot satisfy this one.
    testing::TestGame game;
    TempDir dir;
    CredentialStore c(dir.path);
    c.Set("player_password", "Secr3tPw");
    k.damage(c);
    EXPECT_EQ(c.Get("player_password"), "") << k.what;
    EXPECT_TRUE(game.LoggedError("credential storage")) << k.what;
    c.Set("player_password", "fresh123");  // a new write starts a clean file
    // Reading back shows that the new file and its key fit together, also in the case where the
    // key was removed.
    EXPECT_EQ(c.Get("player_password"), "fresh123") << k.what;
    // The error lines must not carry the old password either.
    for (auto& line : game.LogTexts()) EXPECT_EQ(line.find("Secr3tPw"), std::string::npos) << line;
  }
}

TEST(CredentialStoreTest, FilesThatCannotBeUsedAreReportedNotThrown) {
  struct Case {
    const char* what;
    void (*damage)(const CredentialStore&);
    const char* reason;
  };
  const Case cases[] = {
      {"sealed file is a directory",
       [](const CredentialStore& c) {
         // The path has to be cleared first, since a directory cannot be created over an existing
         // file.
         fs::remove(c.sealedFile());
         fs::create_directory(c.sealedFile());
       },
       "credentials.sealed is not a regular file"},
      {"key is a directory",
       [](const CredentialStore& c) {
         fs::remove(c.keyFile());
         fs::create_directory(c.keyFile());
       },
       "credentials.key is not a regular file"},
      // A FIFO would hold a blocking open() for ever: refused at once.
      {"sealed file is a FIFO",
       [](const CredentialStore& c) {
         fs::remove(c.sealedFile());
         // A fatal assertion is allowed here because the lambda returns void; on failure it leaves
         // only the lambda, and the test goes on.
         ASSERT_EQ(::mkfifo(c.sealedFile().c_str(), 0600), 0);
       },
       "credentials.sealed is not a regular file"},
      {"key is a FIFO",
       [](const CredentialStore& c) {
         fs::remove(c.keyFile());
         ASSERT_EQ(::mkfifo(c.keyFile().c_str(), 0600), 0);
       },
       "credentials.key is not a regular file"},
      {"key truncated", [](const CredentialStore& c) { fs::resize_file(c.keyFile(), 5); },
       "credentials.key is damaged"},
      {"sealed file truncated", [](const CredentialStore& c) { fs::resize_file(c.sealedFile(), 10); },
       "credentials.sealed cannot be opened"},
      {"flipped byte",
       [](const CredentialStore& c) {
         std::string s = Slurp(c.sealedFile());
         s[s.size() / 2] ^= 0x20;
         std::ofstream(c.sealedFile(), std::ios::binary | std::ios::trunc) << s;
       },
       "fails its seal check"},
  };
  for (const auto& k : cases) {
    testing::TestGame game;
    TempDir dir;
    CredentialStore c(dir.path);
    c.Set("player_password", "Secr3tPw");
    std::string why;
    // The undamaged store must pass first, which ties the failure below to the damage.
    EXPECT_TRUE(c.Check(why)) << why;
    k.damage(c);
    EXPECT_FALSE(c.Check(why)) << k.what;
    // Looks for the reason inside the message, so the text around it is free to change.
    EXPECT_NE(why.find(k.reason), std::string::npos) << k.what << ": " << why;
    EXPECT_EQ(c.Get("player_password"), "") << k.what;  // read as empty with an error line, never an exception
    EXPECT_TRUE(game.LoggedError("credential storage")) << k.what;
  }
}

TEST(CredentialStoreTest, WritingTheSameValueAgainLeavesTheFile) {
  TempDir dir;
  CredentialStore c(dir.path);
  c.Set("brawl_session", "http://127.0.0.1:3000 00ff");
  struct stat before {
  }, after{};
  ::stat(c.sealedFile().c_str(), &before);
  c.Set("brawl_session", "http://127.0.0.1:3000 00ff");
  ::stat(c.sealedFile().c_str(), &after);
  // The inode number tells whether the file was replaced. The old file still exists while its
  // successor is written, so the two cannot share a number.
  EXPECT_EQ(before.st_ino, after.st_ino);  // every real write renames a new file over the old one
  // Same length, last character changed: the comparison has to look at the content, not the size.
  c.Set("brawl_session", "http://127.0.0.1:3000 00fe");
  ::stat(c.sealedFile().c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);
}

TEST(CredentialStoreTest, AnEntryThatIsNotUtf8IsRefusedAndTheOthersStay) {
  testing::TestGame game;
  TempDir dir;
  {
    CredentialStore c(dir.path);
    c.Set("player_password", "Xy7pQ2aZ");
    // 0xAF is a continuation byte with no lead byte before it, and 0xC1 on the next line occurs
    // nowhere in valid UTF-8. One call tries a bad value, the other a bad key.
    c.Set("player_password", "\xaf\x02");  // the entries are JSON text: this cannot be kept, and must not throw
    c.Set("\xc1\xc1", "x");
    // A refused write leaves the earlier value in place instead of clearing it.
    EXPECT_EQ(c.Get("player_password"), "Xy7pQ2aZ");
    EXPECT_FALSE(c.Has("\xc1\xc1"));
    EXPECT_TRUE(game.LoggedError("credential storage"));
  }
  // A new store reads the file afresh, so the refused writes did not harm what is on disk.
  EXPECT_EQ(CredentialStore(dir.path).Get("player_password"), "Xy7pQ2aZ");
}

TEST(DataDirLockTest, OneHolderAtATimeAndTheSecondIsToldWho) {
  TempDir dir;
  {
    DataDirLock first(dir.path);
    ASSERT_TRUE(first.locked()) << first.why();
    // Both locks are in one process, so the lock must belong to the holder object. POSIX record
    // locks taken with fcntl would not conflict here.
    DataDirLock second(dir.path);
    EXPECT_FALSE(second.locked());
    // The holder named is this very process, hence getpid().
    EXPECT_EQ(second.why(), "the data directory " + dir.path.string() + " is in use by another brawl (process " +
                                std::to_string(::getpid()) + "); wait for it to end or give another --data-dir");
  }
  DataDirLock again(dir.path);  // released with its holder
  EXPECT_TRUE(again.locked()) << again.why();
}

}  // namespace
}  // namespace brawl
