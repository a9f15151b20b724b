// mmencode: encodes a file as base64 (the default) or quoted-printable, or
// decodes either with -u, for the MIME composer and for the user.
//
// usage: mmencode [-u] [-q|-b] [-o OUTPUT] [FILE]
// FILE and OUTPUT are host paths; without FILE standard input is read,
// without -o the result goes to standard output. Messages go to standard
// error, so that they never land among the encoded lines.

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/exit_codes.h"
#include "common/options.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"
#include "host/host.h"
#include "mmencode/quoted_printable.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

struct Options {
  bool decode = false;
  bool quoted = false;
  std::string input;   // empty: standard input
  std::string output;  // empty: standard output
};

[[noreturn]] void Fail(std::string_view text, int code) {
  StopOnError(ProgramLine(text), code);
}

// Options begin with "-" only: the encoder takes host paths, and a path
// begins with "/".
Options ParseOptions(int argc, char** argv) {
  Options options;
  const OptionRow rows[] = {
      {.letter = 'u', .flag = &options.decode},
      {.letter = 'q', .flag = &options.quoted},
      {.letter = 'b', .flag = &options.quoted, .flag_value = false},
      {.letter = 'o', .value = &options.output},
  };
  ReadOptions({.style = OptionStyle::kHost,
               .version = "0.4.0",
               .synopsis = " [-u] [-q|-b] [-o OUTPUT] [FILE]",
               .rows = rows,
               .operand = &options.input},
              argc, argv);
  return options;
}

struct Coder {
  Options options;
  Base64Writer base64_writer;
  QuotedWriter quoted_writer;
  Base64Reader base64_reader;
  QuotedReader quoted_reader;
};

// Codes one block (the end when block is empty and last is set) into out.
bool Code(Coder& coder, std::string_view block, bool last, std::string& out) {
  const Options& o = coder.options;
  if (!o.decode && !o.quoted) {
    Base64Put(coder.base64_writer, block, out);
    if (last) Base64End(coder.base64_writer, out);
  } else if (!o.decode) {
    QuotedPut(coder.quoted_writer, block, out);
    if (last) QuotedEnd(coder.quoted_writer, out);
  } else if (!o.quoted) {
    if (!Base64Take(coder.base64_reader, block, out)) return false;
    if (last) return Base64Finish(coder.base64_reader, out);
  } else {
    QuotedTake(coder.quoted_reader, block, out);
    if (last) QuotedFinish(coder.quoted_reader, out);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  DosStart(argc, argv);
  Coder coder;
  coder.options = ParseOptions(argc, argv);
  const Options& o = coder.options;

  std::FILE* in = stdin;
  if (!o.input.empty() && (in = std::fopen(o.input.c_str(), "rb")) == nullptr)
    Fail(o.input + std::string(" の入力が出来ません."_sj), kExitFile);
  std::FILE* out = stdout;
  if (!o.output.empty() &&
      (out = std::fopen(o.output.c_str(), "wb")) == nullptr)
    Fail(o.output + std::string(" が書けません."_sj), kExitFile);

  std::string buffer(kBlock, '\0');
  std::string coded;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0 && std::ferror(in)) {
      Fail(std::string(o.input.empty() ? "stdin" : o.input) +
               std::string(" の入力が出来ません."_sj),
           kExitFile);
    }
    const bool last = got == 0;
    coded.clear();
    if (!Code(coder, std::string_view(buffer).substr(0, got), last, coded))
      Fail("base64 のデータが正しくありません."_sj, kExitRefused);
    if (std::fwrite(coded.data(), 1, coded.size(), out) != coded.size())
      DosRunError(kRunErrorWrite);
    if (last) break;
  }
  if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0))
    DosRunError(kRunErrorWrite);
  if (in != stdin) std::fclose(in);
  DosExit(kExitOk);
}
