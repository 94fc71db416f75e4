// Logger implementation over spdlog's console sink.
#include "platform/log/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace brawl {
namespace {

std::shared_ptr<spdlog::logger> ConsoleLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::stderr_color_mt("brawl");
    l->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    return l;
  }();
  return logger;
}

// Per thread: engines running on different threads each see their own logger.
std::vector<Logger*>& ThreadStack() {
  thread_local std::vector<Logger*> stack;
  return stack;
}
// Every live installed logger, newest last: what a thread running no engine of its own writes to.
std::mutex& AllMutex() {
  static std::mutex m;
  return m;
}
std::vector<Logger*>& AllStack() {
  static std::vector<Logger*> stack;
  return stack;
}

// The code point of a character that changes the order or direction of the text after it, starting at i
// (0 when there is none): U+061C, U+200E/F, U+2028..U+202E, U+2066..U+2069.
unsigned Reordering(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  if (at(i) == 0xd8 && at(i + 1) == 0x9c) return 0x061c;
  if (at(i) != 0xe2) return 0;
  const unsigned b1 = at(i + 1), b2 = at(i + 2);
  if (b1 == 0x80 && (b2 == 0x8e || b2 == 0x8f || (b2 >= 0xa8 && b2 <= 0xae))) return 0x2000 | (b2 - 0x80);
  if (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9) return 0x2040 | (b2 - 0x80);
  return 0;
}

// A line cut to the bound, saying how much was left out.
std::string_view Bounded(std::string_view text, std::string& cut) {
  if (text.size() <= Logger::kMaxLineBytes) return text;
  cut = std::string(text.substr(0, Logger::kMaxLineBytes)) + "... (" +
        std::to_string(text.size() - Logger::kMaxLineBytes) + " more bytes)";
  return cut;
}

}  // namespace

std::string EscapeControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [&out](const char* form, unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, form, c);
    out += buf;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      hex("\\x%02x", c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      hex("\\u%04x", static_cast<unsigned char>(text[++i]));  // U+0080..U+009F, encoded C2 80..C2 9F
    } else if (unsigned cp = Reordering(text, i)) {
      hex("\\u%04x", cp);
      i += cp == 0x061c ? 1 : 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Logger::Logger() = default;
Logger::~Logger() {
  if (installed_) PopCurrent(this);
  if (file_) std::fclose(file_);
}

void Logger::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Logger::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Logger::Write(LogLevel level, std::string_view whole) {
  std::string cut;
  const std::string_view text = Bounded(whole, cut);
  LogLine line{level, std::string(text)};
  std::vector<Sink> sinks;
  bool echo;
  {
    std::lock_guard lock(mutex_);
    echo = echo_ && (!echoErrorsOnly_ || level == LogLevel::Error);
    if (capture_) lines_.push_back(line);
    if (file_) {
      const auto now = std::chrono::system_clock::now();
      const std::time_t t = std::chrono::system_clock::to_time_t(now);
      const long ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
      std::tm tm{};
      ::gmtime_r(&t, &tm);
      char stamp[40];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
      const std::string record = std::string(stamp) + "." + std::to_string(1000 + ms).substr(1) + "Z " +
                                 (level == LogLevel::Error ? "error " : "info ") + EscapeControl(line.text) + "\n";
      // Rotated as it grows, before the line that would take it past its bound: the run goes on writing
      // into a fresh file.
      if (fileBytes_ > 0 && fileBytes_ + static_cast<long>(record.size()) > kMaxLogFileBytes && !path_.empty()) {
        std::fclose(file_);
        file_ = nullptr;
        ::rename(path_.c_str(), (path_ + ".1").c_str());
        OpenFile(path_);
      }
      if (file_) {
        std::fwrite(record.data(), 1, record.size(), file_);
        std::fflush(file_);
        fileBytes_ += static_cast<long>(record.size());
      }
    }
    for (auto& [id, sink] : sinks_) sinks.push_back(sink);
  }
  if (echo) {
    if (level == LogLevel::Error)
      ConsoleLogger()->error("{}", EscapeControl(line.text));
    else
      ConsoleLogger()->info("{}", EscapeControl(line.text));
  }
  for (auto& sink : sinks) sink(line);
}

void Logger::SetEcho(bool on) {
  std::lock_guard lock(mutex_);
  echo_ = on;
}
void Logger::SetEchoErrorsOnly(bool on) {
  std::lock_guard lock(mutex_);
  echoErrorsOnly_ = on;
}
bool Logger::OpenFile(const std::string& path) {
  // Not blocking on a FIFO without a reader, and nothing but a regular file: the log is no channel.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    fileError_ = errno == ENXIO ? "it is not a regular file" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fileError_ = "it is not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file_ = ::fdopen(fd, "a");
  if (!file_) {
    fileError_ = std::strerror(errno);
    ::close(fd);
    return false;
  }
  fileBytes_ = st.st_size;
  return true;
}

bool Logger::SetFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
  fileError_.clear();
  if (path.empty()) return true;
  // One earlier file is kept beside it, so the log of a long-lived data directory stays bounded.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxLogFileBytes)
    ::rename(path.c_str(), (path + ".1").c_str());
  if (!OpenFile(path)) return false;
  path_ = path;
  return true;
}
void Logger::SetCapture(bool on) {
  std::lock_guard lock(mutex_);
  capture_ = on;
}
std::vector<LogLine> Logger::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
void Logger::ClearLines() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}
int Logger::AddSink(Sink sink) {
  std::lock_guard lock(mutex_);
  int id = nextSinkId_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}
void Logger::RemoveSink(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [id](auto& s) { return s.first == id; });
}

Logger& Logger::Current() {
  static Logger fallback;
  if (auto& mine = ThreadStack(); !mine.empty()) return *mine.back();
  std::lock_guard lock(AllMutex());
  auto& all = AllStack();
  return all.empty() ? fallback : *all.back();
}
void Logger::PushCurrent(Logger* logger) {
  logger->installed_ = true;
  ThreadStack().push_back(logger);
  std::lock_guard lock(AllMutex());
  AllStack().push_back(logger);
}
void Logger::PopCurrent(Logger* logger) {
  logger->installed_ = false;
  std::erase(ThreadStack(), logger);
  std::lock_guard lock(AllMutex());
  std::erase(AllStack(), logger);
}

namespace Log {
void Info(std::string_view text) { Logger::Current().Info(text); }
void Error(std::string_view text) { Logger::Current().Error(text); }
}  // namespace Log

}  // namespace brawl
