// Connections to servers: a TCP stream to a host and port, written and
// read with a deadline.
#ifndef MORVANE_HOST_DOS_CONNECTIONS_H_
#define MORVANE_HOST_DOS_CONNECTIONS_H_

#include <string>
#include <string_view>

// ---- Connections to servers ------------------------------------------------
// The queue runner's connection to the news server (host/connections.cc):
// one TCP stream, never blocking past its deadline, which the caller sets
// and moves on as the conversation goes on. A write to a connection the
// server has closed is a failure of the step, never a signal.

// An open connection; changed only through the procedures below.
struct DosConnection {
  int fd = -1;
  double deadline = 0;
  std::string error;  // the system's words for the last failure
};

// What a step with a connection came to.
enum class DosNetStep {
  kDone,    // all was sent, or some bytes came
  kClosed,  // the server closed the connection
  kTimeUp,  // the deadline passed
  kFailed,  // the host refused: net.error says why
};

// Connects to port of host (a name or an address), trying each of its
// addresses, within seconds; the deadline is then seconds from now. False,
// with net.error ("Connection refused"), when no address takes it.
[[nodiscard]] bool DosConnect(DosConnection& net, const std::string& host,
                              int port, double seconds);
// The connection's deadline becomes seconds from now.
void DosSetConnectionTime(DosConnection& net, double seconds);
// Sends the bytes. While it waits for room, what the server sends is added
// to input when one is given. Input is read on only while it holds less
// than a megabyte: what was not taken from it is never read past that.
[[nodiscard]] DosNetStep DosSend(DosConnection& net, std::string_view bytes,
                                 std::string* input = nullptr);
// Waits until the server sends and adds what came to input: kDone once
// something came, kClosed at the end of the stream.
[[nodiscard]] DosNetStep DosReceive(DosConnection& net, std::string& input);
// The same without waiting: adds what has come by now (maybe nothing).
[[nodiscard]] DosNetStep DosReceiveNow(DosConnection& net, std::string& input);
// Closes the connection; nothing when none is open.
void DosCloseConnection(DosConnection& net);

#endif  // MORVANE_HOST_DOS_CONNECTIONS_H_
