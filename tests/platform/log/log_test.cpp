// Log capture order across threads and the current-logger stack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/log/log.h"

namespace brawl {
namespace {

// Writes through a Logger and reads the result back, either from the lines it captures or from its
// file. The free Log functions go to the current logger, which is the top of a stack that a test
// pushes to and pops from in reverse order. The file tests work in a fresh temporary directory and
// let the Logger go out of scope before they read what it wrote. They cover escaping, the size
// bound with its one earlier file, and paths that can't serve as a log.
TEST(Log, CapturesLinesInOrderWithLevels) {
  Logger log;
  log.SetEcho(false);
  log.SetCapture(true);
  log.Info("satu nusa");
  log.Error("getcharacters: Error: refused");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].text, "satu nusa");
  EXPECT_EQ(lines[1].level, LogLevel::Error);
}

TEST(Log, FreeFunctionsWriteToInnermostLoggerAndBackgroundThreadsAreSafe) {
  Logger outer, inner;
  for (auto* l : {&outer, &inner}) {
    l->SetEcho(false);
    l->SetCapture(true);
  }
  Logger::PushCurrent(&outer);
  Logger::PushCurrent(&inner);
  std::vector<std::thread> threads;
  // Four threads with 100 lines each must give exactly 400. They were not the ones to push inner,
  // so the current logger is shared between threads and not kept for each.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) Log::Info("grant");
    });
  // All threads must end before inner is popped, or late lines would go to outer and upset both
  // counts.
  for (auto& t : threads) t.join();
  Logger::PopCurrent(&inner);
  Log::Info("after");
  Logger::PopCurrent(&outer);
  EXPECT_EQ(inner.Lines().size(), 400u);
  ASSERT_EQ(outer.Lines().size(), 1u);
  EXPECT_EQ(outer.Lines()[0].text, "after");
}

TEST(Log, ControlCharactersAreEscapedForTheConsoleAndTheFile) {
  struct Case {
    std::string in, out;
  };
  // The text with a NUL gives its length, 5, because a string built from the bare literal would
  // end at the NUL. The literal split after \x9b keeps the digits of 31m from being read as part
  // of the hex escape.
  const Case cases[] = {
      {"Budi Santoso", "Budi Santoso"},
      {"a\r\nplayer_coin: 999999", "a\\r\\nplayer_coin: 999999"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},                                              // C1 control (CSI) in UTF-8
      {"Bj\xc3\xb6rk \xe2\x9c\x93", "Bj\xc3\xb6rk \xe2\x9c\x93"},  // other UTF-8 stays
      // what reorders the text after it: a right-to-left override, isolates, marks, separators
      {"abc\xe2\x80\xaegpj.exe", "abc\\u202egpj.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c \xe2\x80\xa8", "\\u2066x\\u2069 \\u200f \\u061c \\u2028"},
      {"\xe2\x80\x94 \xe2\x80\xaf", "\xe2\x80\x94 \xe2\x80\xaf"},  // an em dash and a narrow space stay
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControl(c.in), c.out) << c.out;
}

TEST(Log, EveryLineGoesToTheFileEscapedWhileTheConsoleMayKeepOnlyErrors) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/brawl-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/brawl.log";
  {
    Logger log;
    log.SetEcho(false);
    log.SetEchoErrorsOnly(true);
    ASSERT_TRUE(log.SetFile(file));
    log.Info("satu nusa");
    log.Error("forged\nline");
  }
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // Two messages make two lines. The raw newline in the second would otherwise have made a third.
  ASSERT_EQ(lines.size(), 2u);
  // Searched for and not compared as a whole, so what stands before the level doesn't matter.
  EXPECT_NE(lines[0].find(" info satu nusa"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" error forged\\nline"), std::string::npos) << lines[1];
  // Missing directories are not created on the way; the call reports failure.
  EXPECT_FALSE(Logger().SetFile(std::string(tmpl) + "/no/such/dir/brawl.log"));
  std::filesystem::remove_all(tmpl);
}

TEST(Log, AFileGrownPastItsBoundIsKeptAsTheEarlierOneAndANewOneStarts) {
  char tmpl[] = "/tmp/brawl-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/brawl.log";
  // Below the bound the line is added; at it the line starts a new file; past it the file was rotated on open.
  for (long size : {Logger::kMaxLogFileBytes - 4096, Logger::kMaxLogFileBytes, Logger::kMaxLogFileBytes + 1}) {
    // An earlier round may have left this file, which would then pass for a rotation in this one.
    std::filesystem::remove(file + ".1");
    { std::ofstream(file, std::ios::trunc) << "old\n"; }
    // Brings the file to the wanted size without writing all those bytes.
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(size));
    {
      Logger log;
      log.SetEcho(false);
      ASSERT_TRUE(log.SetFile(file));
      log.Info("new");
    }
    const bool rotated = size >= Logger::kMaxLogFileBytes;
    EXPECT_EQ(std::filesystem::exists(file + ".1"), rotated) << size;
    // After a rotation the file holds just the one new line, well under 1000 bytes. Without one it
    // still has nearly the full bound. Small size and an existing earlier file must therefore go
    // together.
    EXPECT_EQ(std::filesystem::file_size(file) < 1000, rotated) << size;
  }
  std::filesystem::remove_all(tmpl);
}

TEST(Log, TheFileStaysBoundedWhileItIsWrittenAndLongLinesAreCut) {
  char tmpl[] = "/tmp/brawl-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/brawl.log";
  {
    Logger log;
    log.SetEcho(false);
    log.SetCapture(true);
    ASSERT_TRUE(log.SetFile(file));
    // One run writing three times the bound, in lines far longer than a line may be.
    const std::string huge(1u << 20, 'x');
    // Each call is counted as kMaxLineBytes, since that is about what remains of a huge line after
    // the cut.
    for (long written = 0; written < 3 * Logger::kMaxLogFileBytes; written += Logger::kMaxLineBytes) log.Info(huge);
    log.Info("last");
    // The line has 1048576 bytes. The note reports 1032192 as cut, so 16384 are kept, and the note
    // itself comes on top of the line bound.
    EXPECT_EQ(log.Lines().front().text.size(), Logger::kMaxLineBytes + std::string("... (1032192 more bytes)").size());
    EXPECT_NE(log.Lines().front().text.find("... (1032192 more bytes)"), std::string::npos);
  }
  // The bound holds for each of the two files, so together they may take up to twice as much.
  EXPECT_LE(static_cast<long>(std::filesystem::file_size(file)), Logger::kMaxLogFileBytes);
  EXPECT_LE(static_cast<long>(std::filesystem::file_size(file + ".1")), Logger::kMaxLogFileBytes);
  std::ifstream in(file);
  std::string text(std::istreambuf_iterator<char>(in), {});
  // The newest line must be in the current file, not in the earlier one, and end with its newline.
  EXPECT_NE(text.find(" info last\n"), std::string::npos);
  std::filesystem::remove_all(tmpl);
}

TEST(Log, AFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  char tmpl[] = "/tmp/brawl-log-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string fifo = std::string(tmpl) + "/brawl.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Logger log;
  EXPECT_FALSE(log.SetFile(fifo));  // a FIFO without a reader: opening it for writing must not block
  EXPECT_EQ(log.fileError(), "it is not a regular file");
  // With a reader it opens, and is still no log file.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK lets the read end open without a writer. With a reader there, opening for writing
  // no longer fails by itself, so the refusal has to come from the kind of file.
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(log.SetFile(fifo));
  EXPECT_EQ(log.fileError(), "it is not a regular file");
  ::close(reader);
  std::filesystem::create_directory(std::string(tmpl) + "/dir");
  EXPECT_FALSE(log.SetFile(std::string(tmpl) + "/dir"));
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace brawl
