// The encoder mmencode judged by Python's base64, quopri and email: every
// byte value, empty and large files, text line ends, round trips with -u,
// and bad input.

#include <gtest/gtest.h>

#include <string>

#include "common/sjis.h"
#include "tests/support.h"

namespace {

const std::string kMmencode = std::string(MORVANE_BIN_DIR) + "/mmencode";

TEST(MmencodeTest, AgreesWithPythonOnEveryByteAndSize) {
  ScratchDir dir;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string large;
  for (int i = 0; i < 300000; ++i) large += static_cast<char>((i * 131) >> 3);
  const std::string files[] = {
      "", all, all + all + "\n", large, "a = b \t\nend  ", "x\r\ny\r\n"};
  int n = 0;
  for (const std::string& bytes : files) {
    const std::string name = dir / ("f" + std::to_string(n++));
    WriteFile(name, bytes);
    const std::string check =
        "import base64, quopri, subprocess, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "run = lambda *a, i=None: subprocess.run(['" +
        kMmencode +
        "', *a], input=i, capture_output=True, check=True).stdout\n"
        "b = run(sys.argv[1])\n"
        "assert b.replace(b'\\n', b'') == base64.b64encode(data), 'base64'\n"
        "assert all(len(l) == 72 for l in b.split(b'\\n')[:-2]), 'lines'\n"
        "q = run('-q', sys.argv[1])\n"
        "text = data.replace(b'\\r\\n', b'\\n')\n"
        "assert quopri.decodestring(q) == text, 'qp'\n"
        "assert all(len(l) <= 76 for l in q.split(b'\\n')), 'qp lines'\n"
        "assert all(33 <= c <= 126 or c in b' \\t\\n' for c in q), 'qp bytes'\n"
        "assert all(not l.endswith((b' ', b'\\t')) for l in q.split(b'\\n'))\n"
        "assert run('-u', i=b) == data, 'base64 back'\n"
        "assert run('-u', i=base64.encodebytes(data)) == data, 'py base64'\n"
        "assert run('-u', '-q', i=q) == text, 'qp back'\n"
        "assert run('-u', '-q', i=quopri.encodestring(data)) == data, 'py qp'\n"
        "print('ok')\n";
    const CommandResult result =
        RunCommand("python3 -c " + ShellQuote(check) + " " + ShellQuote(name));
    EXPECT_EQ(result.output, "ok\n") << bytes.size();
  }
}

// Quoted-printable is for text: a DOS text's CR LF is a line break of the
// code, never "=0D" at a line's end, so that a mail reader gives back the
// lines without a stray CR; a CR alone stays a code. Each text is judged
// as a part of a mail by Python's email package (its lines end in CR LF
// there) and the encoded lines are compared too.
TEST(MmencodeTest, QuotedPrintableTakesTextLineEnds) {
  ScratchDir dir;
  const struct {
    std::string text, encoded;
  } cases[] = {
      {"line one\r\nline two\r\n", "line one\nline two\n"},
      {"a \r\nb\t\r\nc\n", "a=20\nb=09\nc\n"},
      {"lone\rcr\r\n", "lone=0Dcr\n"},
      {"ends in cr\r", "ends in cr=0D=\n"},
      {"blank cr \r", "blank cr =0D=\n"},
      {"unix\ndos\r\nnone", "unix\ndos\nnone=\n"},
      {"\r\n\r\n", "\n\n"},
      // A CR at the end of one block of input and its LF in the next.
      {std::string(65535, 'x') + "\r\ny", ""},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "text", c.text);
    const CommandResult encoded =
        RunCommand(kMmencode + " -q " + ShellQuote(dir / "text"));
    if (!c.encoded.empty()) {
      EXPECT_EQ(encoded.output, c.encoded) << c.text;
    }
    const std::string check =
        "import email, sys\n"
        "text = open(sys.argv[1], 'rb').read()\n"
        "q = sys.stdin.buffer.read()\n"
        "mail = b'Content-Type: text/plain\\r\\n' \\\n"
        "    b'Content-Transfer-Encoding: quoted-printable\\r\\n\\r\\n' + \\\n"
        "    q.replace(b'\\n', b'\\r\\n')\n"
        "data = email.message_from_bytes(mail).get_payload(decode=True)\n"
        "want = text.replace(b'\\r\\n', b'\\n').replace(b'\\n', b'\\r\\n')\n"
        "print('ok' if data == want else repr(data[-40:]))\n";
    const CommandResult judged = RunCommand(
        kMmencode + " -q " + ShellQuote(dir / "text") + " | python3 -c " +
        ShellQuote(check) + " " + ShellQuote(dir / "text"));
    EXPECT_EQ(judged.output, "ok\n") << c.text.substr(0, 40);
  }
}

TEST(MmencodeTest, WritesTheFileNamedByDashO) {
  ScratchDir dir;
  WriteFile(dir / "in", "hello");
  EXPECT_EQ(RunCommand(kMmencode + " -o " + ShellQuote(dir / "out") + " " +
                       ShellQuote(dir / "in"))
                .exit_code,
            0);
  EXPECT_EQ(ReadFile(dir / "out"), "aGVsbG8=\n");
}

TEST(MmencodeTest, BadInputIsRefused) {
  ScratchDir dir;
  const CommandResult missing =
      RunCommand(kMmencode + " " + ShellQuote(dir / "none") + " 2>&1");
  EXPECT_EQ(missing.exit_code, 5);
  EXPECT_NE(missing.output.find("mmencode: " + (dir / "none")),
            std::string::npos);
  const char* errors[] = {"QUJ*", "Q", "QQ==QQ", "Q===", "=QQ"};
  for (const char* text : errors) {
    WriteFile(dir / "bad", text);
    const CommandResult result = RunCommand(
        kMmencode + " -u " + ShellQuote(dir / "bad") + " 2>/dev/null");
    EXPECT_EQ(result.exit_code, 1) << text;
  }
}

// The command line: options begin with "-" only and are read by their
// second byte, "-o" takes the next argument whole, any other argument is
// the input (the last one counts), so that host paths beginning with "/"
// or "-" are names; "-v" and an unknown letter end the run at once.
TEST(MmencodeTest, CommandLine) {
  ScratchDir dir;
  WriteFile(dir / "in", "hello");
  WriteFile(dir / "other", "abc");
  WriteFile(dir / "coded", "aGVsbG8=\n");
  const std::string version =
      "mmencode Ver:0.4.0 Copyright (C) 2026 the morvane developers\n";
  const std::string usage = "usage: mmencode [-u] [-q|-b] [-o OUTPUT] [FILE]\n";
  const std::string unreadable(" の入力が出来ません.\n"_sj);
  const struct {
    std::string args, output;
    int exit_code;
  } cases[] = {
      {"-v", version, 0},
      {"in -v", version, 0},
      {"-vq in", version, 0},
      {"-?", usage, 0},
      {"-x -v", usage, 0},
      {"-Q in", usage, 0},
      {"-q -b in", "aGVsbG8=\n", 0},
      {"-b -q in", "hello=\n", 0},
      {"-qu in", "hello=\n", 0},  // the letter is the second byte
      {"-uq coded", "hello", 0},
      {"other in", "aGVsbG8=\n", 0},         // the last input counts
      {"in -o", "aGVsbG8=\n", 0},            // no output named: standard output
      {"-o -v in", "", 0},                   // "-v" is the output's name
      {"-o " + dir / "out" + " in", "", 0},  // a host path
      {"/v", "mmencode: /v" + unreadable, 5},
      {"-", "mmencode: -" + unreadable, 5},
  };
  for (const auto& c : cases) {
    const CommandResult result =
        RunCommand("cd " + ShellQuote(dir.path) + " && " + kMmencode + " " +
                   c.args + " 2>&1 </dev/null");
    EXPECT_EQ(result.output, c.output) << c.args;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args;
  }
  EXPECT_EQ(ReadFile(dir / "-v"), "aGVsbG8=\n");
  EXPECT_EQ(ReadFile(dir / "out"), "aGVsbG8=\n");
}

}  // namespace
