// TcpConnection: one blocking TCP client connection with bounded waits, for exchanges on a background thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brawl {

struct TcpSettings {
  int connectTimeoutMs = 3000;  // a host that never accepts ends the exchange as a socket error
  int readTimeoutMs = 5000;     // a peer that never answers or closes ends the read as a failure
};

class TcpConnection {
 public:
  // Resolves `host` and connects within the time-out; null with `error` set when it cannot.
  static std::unique_ptr<TcpConnection> Connect(const std::string& host, int port, int timeoutMs, std::string& error);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // True while the connection is open for writing.
  bool CanWrite() const;
  // Sends every byte with one write call (a short write finishes the rest); false with `error` on failure.
  bool Write(std::string_view bytes, std::string& error);
  enum class ReadStatus { Data, Closed, TimedOut, Failed };
  // Waits up to `timeoutMs` for bytes; `got` is the number read when the status is Data.
  ReadStatus Read(char* buffer, std::size_t size, int timeoutMs, std::size_t& got, std::string& error);
  void Close();
  bool open() const { return fd_ >= 0; }

 private:
  explicit TcpConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace brawl
