// Opening a TCP connection without blocking (POSIX sockets): the one connect routine of the game's TCP clients.
// The blocking client of background exchanges (TcpConnection) waits on it; the room client polls it once a frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace brawl::tcp {

// The addresses a host name and port resolve to, in the resolver's order.
struct Addresses;
struct AddressesDeleter {
  void operator()(Addresses* a) const;
};
using AddressList = std::unique_ptr<Addresses, AddressesDeleter>;
// Null with `error` set when the port is outside 1..65535 or the name does not resolve.
AddressList Resolve(const std::string& host, int port, std::string& error);
std::size_t Count(const Addresses& list);

// Starts connecting to address `index` of the list on a new socket (non-blocking, close-on-exec, TCP_NODELAY):
// its descriptor, connected or on its way, or -1 with `error` set.
int BeginConnect(const Addresses& list, std::size_t index, std::string& error);

enum class ConnectState { Connected, Pending, Failed };
// Waits up to `timeoutMs` (0: only looks) for the connect begun on `fd` to end. Failed sets `error`; the
// descriptor stays the caller's to close either way.
ConnectState AwaitConnect(int fd, int timeoutMs, std::string& error);

}  // namespace brawl::tcp
