// Logger implementation over spdlog's console sink.
#include "platform/log/log.h"

#include <algorithm>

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

}  // namespace

Logger::Logger() = default;
Logger::~Logger() {
  if (installed_) PopCurrent(this);
}

void Logger::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Logger::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Logger::Write(LogLevel level, std::string_view text) {
  LogLine line{level, std::string(text)};
  std::vector<Sink> sinks;
  bool echo;
  {
    std::lock_guard lock(mutex_);
    echo = echo_;
    if (capture_) lines_.push_back(line);
    for (auto& [id, sink] : sinks_) sinks.push_back(sink);
  }
  if (echo) {
    if (level == LogLevel::Error)
      ConsoleLogger()->error("{}", line.text);
    else
      ConsoleLogger()->info("{}", line.text);
  }
  for (auto& sink : sinks) sink(line);
}

void Logger::SetEcho(bool on) {
  std::lock_guard lock(mutex_);
  echo_ = on;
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
