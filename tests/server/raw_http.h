// Raw HTTP over a socket for the front's tests: bytes sent whole, one whole answer read back.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>

namespace brawl::testing {

inline bool SendAll(int fd, const std::string& s) {
  return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// One whole answer (head and Content-Length body) from a connection that may stay open.
inline std::string ReadAnswer(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const auto end = out.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto cl = out.find("Content-Length: ");
      const std::size_t length = cl == std::string::npos || cl > end ? 0 : std::stoul(out.substr(cl + 16));
      if (out.size() >= end + 4 + length) return out;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace brawl::testing
