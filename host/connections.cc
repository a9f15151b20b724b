// TCP connections with a deadline: a non-blocking socket, polled.

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/host.h"
#include "host/posix.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
// What the server sent and the program has not taken yet is held up to
// this much: a server that floods and never reads is not read on, so
// memory stays flat, and the wait for room runs out at its time instead.
constexpr size_t kHeldInput = 1024 * 1024;

// Milliseconds to wait in one poll: until the deadline.
int PollMillis(const DosConnection& net) {
  const double left = net.deadline - DosSteadySeconds();
  if (left <= 0) return 0;
  return static_cast<int>(std::min(left, 3600.0) * 1000) + 1;
}

DosNetStep Failed(DosConnection& net, int error) {
  net.error = host_detail::ErrorText(error);
  return DosNetStep::kFailed;
}

// Waits until the socket is ready for events; false when the deadline
// passed first (or poll failed, errno then set).
bool WaitFor(DosConnection& net, short events, short& got) {
  for (;;) {
    if (DosSteadySeconds() >= net.deadline) {
      errno = 0;
      return false;
    }
    pollfd wanted{net.fd, events, 0};
    const int ready = poll(&wanted, 1, PollMillis(net));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready > 0) {
      got = wanted.revents;
      return true;
    }
  }
}

// Reads what has come into input; kDone (some says whether anything came),
// kClosed at the end of the stream, kFailed.
DosNetStep Drain(DosConnection& net, std::string& input, bool& some) {
  char block[kBlock];
  while (input.size() < kHeldInput) {
    const ssize_t got = recv(net.fd, block, sizeof block, 0);
    if (got > 0) {
      input.append(block, static_cast<size_t>(got));
      some = true;
      if (static_cast<size_t>(got) < sizeof block) return DosNetStep::kDone;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return DosNetStep::kDone;
    if (got == 0) return DosNetStep::kClosed;
    return Failed(net, errno);
  }
  return DosNetStep::kDone;
}

// Connects the socket to the address within the deadline; 0 or the errno.
int ConnectOne(DosConnection& net, const addrinfo& address) {
  net.fd = socket(address.ai_family,
                  address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address.ai_protocol);
  if (net.fd < 0) return errno;
  if (connect(net.fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  short got = 0;
  if (!WaitFor(net, POLLOUT, got)) return errno == 0 ? ETIMEDOUT : errno;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(net.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    return errno;
  return error;
}

}  // namespace

bool DosConnect(DosConnection& net, const std::string& host, int port,
                double seconds) {
  DosCloseConnection(net);
  net.error.clear();
  DosSetConnectionTime(net, seconds);
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int looked = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (looked != 0) {
    net.error = looked == EAI_SYSTEM ? host_detail::ErrorText(errno)
                                     : std::string(gai_strerror(looked));
    return false;
  }
  int error = 0;
  for (const addrinfo* address = found; address; address = address->ai_next) {
    error = ConnectOne(net, *address);
    if (error == 0) break;
    DosCloseConnection(net);
  }
  freeaddrinfo(found);
  if (error != 0) {
    net.error = host_detail::ErrorText(error);
    return false;
  }
  // Commands and answers are short and go back and forth: each is sent at
  // once, not held back for the answer to the one before.
  const int on = 1;
  (void)setsockopt(net.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  DosSetConnectionTime(net, seconds);
  return true;
}

void DosSetConnectionTime(DosConnection& net, double seconds) {
  net.deadline = DosSteadySeconds() + seconds;
}

DosNetStep DosSend(DosConnection& net, std::string_view bytes,
                   std::string* input) {
  if (net.fd < 0) return DosNetStep::kClosed;
  while (!bytes.empty()) {
    const ssize_t put = send(net.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EPIPE) return DosNetStep::kClosed;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return Failed(net, errno);
    // No room: the server reads on, answers meanwhile, or hangs.
    short got = 0;
    const bool reading = input != nullptr && input->size() < kHeldInput;
    const short events = reading ? POLLOUT | POLLIN : POLLOUT;
    if (!WaitFor(net, events, got))
      return errno == 0 ? DosNetStep::kTimeUp : Failed(net, errno);
    if (reading && (got & POLLIN) != 0) {
      bool some = false;
      const DosNetStep step = Drain(net, *input, some);
      if (step != DosNetStep::kDone) return step;
    }
  }
  return DosNetStep::kDone;
}

DosNetStep DosReceive(DosConnection& net, std::string& input) {
  if (net.fd < 0) return DosNetStep::kClosed;
  if (input.size() >= kHeldInput) {
    net.error = "more came than a megabyte that was not taken";
    return DosNetStep::kFailed;
  }
  for (;;) {
    bool some = false;
    const DosNetStep step = Drain(net, input, some);
    if (step != DosNetStep::kDone || some) return step;
    short got = 0;
    if (!WaitFor(net, POLLIN, got))
      return errno == 0 ? DosNetStep::kTimeUp : Failed(net, errno);
  }
}

DosNetStep DosReceiveNow(DosConnection& net, std::string& input) {
  if (net.fd < 0) return DosNetStep::kClosed;
  bool some = false;
  return Drain(net, input, some);
}

void DosCloseConnection(DosConnection& net) {
  if (net.fd >= 0) close(net.fd);
  net.fd = -1;
}
