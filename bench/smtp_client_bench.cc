// The least a program can do to give mails to the mail system over one
// "sendmail -bs" conversation: the yardstick that bench/deliver_bench.py
// times morvane-deliver's batched mail against.
//
//   smtp_client_bench PACK SENDMAIL
//
// PACK holds the mails one after another, each as a line "SENDER RECIPIENT
// BYTES" and then BYTES of message, already with CR LF line ends and
// dot-stuffed. It starts SENDMAIL -bs with pipes for its standard input and
// output, waits for the greeting, says EHLO, and gives every mail as
// morvane-deliver does when PIPELINING is offered: MAIL FROM, RCPT TO and
// DATA in one write, the message and its "." after the 354, and the next
// mail's commands before the reply to the last message. Every reply is
// checked; it ends with QUIT. Nothing else: no queue, no claims, no files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "smtp_client_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string ReadAll(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(std::string("cannot open ") + path);
  std::string bytes;
  char block[1 << 16];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0)
    bytes.append(block, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

int to_server = -1, from_server = -1;
std::string pending;  // read from the server, not yet taken

void Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(to_server, bytes.data() + done, bytes.size() - done);
    if (put <= 0) Fail("the server stopped reading");
    done += static_cast<size_t>(put);
  }
}

// The code of the next whole reply.
int Reply() {
  for (;;) {
    size_t start = 0, end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      const bool last = end - start < 4 || pending[start + 3] == ' ';
      if (last) {
        const int code = std::atoi(pending.substr(start, 3).c_str());
        pending.erase(0, end + 1);
        return code;
      }
      start = end + 1;
    }
    char block[4096];
    ssize_t got = read(from_server, block, sizeof block);
    if (got <= 0) Fail("the conversation ended");
    pending.append(block, static_cast<size_t>(got));
  }
}

void Expect(int want, const char* what) {
  const int code = Reply();
  if (code / 100 != want / 100 || (want == 354 && code != 354))
    Fail(std::string(what) + " answered " + std::to_string(code));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage: smtp_client_bench PACK SENDMAIL");
  const std::string pack = ReadAll(argv[1]);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) Fail("cannot make pipes");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char bs[] = "-bs";
  char* args[] = {argv[2], bs, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[2], &actions, nullptr, args, environ) != 0)
    Fail("cannot start sendmail");
  close(in[0]);
  close(out[1]);
  to_server = in[1];
  from_server = out[0];

  Expect(220, "the greeting");
  Write("EHLO mypc.example.jp\r\n");
  Expect(250, "EHLO");
  size_t pos = 0, mails = 0;
  bool data_owed = false;
  while (pos < pack.size()) {
    const size_t line_end = pack.find('\n', pos);
    char sender[1024], recipient[1024];
    size_t bytes = 0;
    if (line_end == std::string::npos ||
        std::sscanf(pack.c_str() + pos, "%1023s %1023s %zu", sender, recipient,
                    &bytes) != 3)
      Fail("a malformed pack");
    pos = line_end + 1;
    Write(std::string("MAIL FROM:<") + sender + ">\r\nRCPT TO:<" + recipient +
          ">\r\nDATA\r\n");
    if (data_owed) Expect(250, "a message");
    Expect(250, "MAIL FROM");
    Expect(250, "RCPT TO");
    Expect(354, "DATA");
    Write(pack.substr(pos, bytes) + ".\r\n");
    data_owed = true;
    pos += bytes;
    ++mails;
  }
  if (data_owed) Expect(250, "a message");
  Write("QUIT\r\n");
  Expect(221, "QUIT");
  close(to_server);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("%zu mails\n", mails);
  return 0;
}
