// The game's log: ordinary and error lines, echoed to the console and capturable in order by tests.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brawl {

enum class LogLevel { Info, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

// Thread-safe: background exchanges (the coin grants) write here too.
class Logger {
 public:
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void Info(std::string_view text);
  void Error(std::string_view text);
  void Write(LogLevel level, std::string_view text);

  // Console echo through spdlog (on by default).
  void SetEcho(bool on);
  // With echo on, only error lines reach the console (off by default: every line does).
  void SetEchoErrorsOnly(bool on);
  // Appends every line, stamped, to this file as well (created 0600 when missing); false when it cannot be
  // opened or is not a regular file (a FIFO is refused without waiting for a reader). An empty path closes it.
  // A file that reaches this size, when it is opened or while it is written, becomes <path>.1 (replacing an
  // older one) and a new file starts, so the log of a run and of its data directory stays bounded.
  static constexpr long kMaxLogFileBytes = 8L << 20;
  // A longer line is cut here in the file and on the console, with the count of what was left out.
  static constexpr std::size_t kMaxLineBytes = 16u << 10;
  bool SetFile(const std::string& path);
  // Why the last SetFile failed (empty when it did not).
  const std::string& fileError() const { return fileError_; }
  // Keeps every line in memory for later inspection (off by default).
  void SetCapture(bool on);
  std::vector<LogLine> Lines() const;
  void ClearLines();

  // Extra observers, called with the logger's lock released and in write order per thread.
  using Sink = std::function<void(const LogLine&)>;
  int AddSink(Sink sink);
  void RemoveSink(int id);

  // The logger of the innermost live engine on this thread. A thread that runs no engine (a
  // background exchange) gets the newest one of any thread, or a console logger when none lives.
  static Logger& Current();
  // Engines install their own logger for as long as they live (on the thread that made them).
  static void PushCurrent(Logger* logger);
  static void PopCurrent(Logger* logger);

 private:
  mutable std::mutex mutex_;
  bool installed_ = false;  // pushed as a current logger and not popped since
  bool echo_ = true;
  bool echoErrorsOnly_ = false;
  bool OpenFile(const std::string& path);  // with the lock held
  std::FILE* file_ = nullptr;
  std::string path_, fileError_;
  long fileBytes_ = 0;
  bool capture_ = false;
  std::vector<LogLine> lines_;
  std::vector<std::pair<int, Sink>> sinks_;
  int nextSinkId_ = 1;
};

// The error policy. A step that cannot go on tests for it, writes one error line saying why and returns, the
// way Godot's ERR_FAIL_COND_MSG does; the early exit stays visible at the call, so it fits functions,
// routines and loops alike:
//   if (!Check(log, prefab, "no template registered under ...")) return nullptr;
// A step the game ends quietly by design is the same test without the line: `if (!point) continue;`.
// Exceptions are left for what nobody expects; the engine's guard around every hook logs those with the
// component and hook they escaped from, so nothing is swallowed.
inline bool Check(Logger& log, bool ok, std::string_view whyNot) {
  if (!ok) log.Error(whyNot);
  return ok;
}

// Text fit for a terminal or a one-line log record: control characters (ESC, CR, LF, DEL, the C1 range)
// become escapes such as \x1b, \r, \n, \u009b, and so do the characters that reorder or hide what follows
// them (bidi embeddings, overrides and isolates, the directional marks, U+2028/U+2029) as \u202e and the
// like; other text, UTF-8 included, stays as it is. The one rule for printing any text from outside.
std::string EscapeControl(std::string_view text);

// Writes to Logger::Current(); for helpers that have no component at hand.
namespace Log {
void Info(std::string_view text);
void Error(std::string_view text);
}  // namespace Log

}  // namespace brawl
