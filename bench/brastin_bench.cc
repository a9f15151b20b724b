// The script generator's choosing step on a large download log: the log
// read once for all requests beside the log read again for every request.
//
//   brastin_bench REQUESTS LOG_LINES SCRATCH_DIR
//
// Makes a scratch tree (NETWORK.DEF, a request list of REQUESTS lines and a
// download log of LOG_LINES lines), runs WriteDownloadScript both ways on
// the same list, prints both times and whether the scripts and the rebuilt
// lists are the same byte for byte.
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "host/host.h"
#include "scriptgen/script.h"

namespace {

std::string root;

void Write(const std::string& name, const std::string& bytes) {
  std::ofstream out(root + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Read(const std::string& name) {
  std::ifstream in(root + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Request(std::mt19937& random) {
  static const char* kForums[] = {"fgal",  "fpc",  "fmac", "fnet", "fgame",
                                  "fbook", "fcar", "fmus", "fart", "fsci"};
  return std::string(kForums[random() % 10]) + ",lib " +
         std::to_string(1 + random() % 20) + "," +
         std::to_string(1 + random() % 300);
}

double Seconds(void (*step)()) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: brastin_bench REQUESTS LOG_LINES DIR\n");
    return 2;
  }
  const int requests = std::atoi(argv[1]);
  const int log_lines = std::atoi(argv[2]);
  root = argv[3];
  for (const char* dir : {"", "/etc", "/post", "/tmp"})
    mkdir((root + dir).c_str(), 0700);
  setenv("MORVANE_ROOT", root.c_str(), 1);
  setenv("ETC", "\\etc", 1);
  setenv("POST", "\\post", 1);
  setenv("TMP", "\\tmp", 1);
  DosStart(argc, argv);
  Write("etc/NETWORK.DEF",
        "file brastin.downLog \\down.log\r\n"
        "define brastin.MaxdownSize 40000000\r\n");

  std::mt19937 random(1994);
  std::string log;
  for (int i = 0; i < log_lines; ++i) {
    char size[16];
    std::snprintf(size, sizeof size, "%07u",
                  static_cast<unsigned>(random() % 400000));
    log += "94-06-15 09:03:07 mypc.mydom (" + Request(random) + ") $" + size +
           "\r\n";
  }
  Write("down.log", log);
  std::string list;
  for (int i = 0; i < requests; ++i) {
    std::string request = Request(random);
    if (i % 7 == 0) request += ",FILE" + std::to_string(i) + ".LZH";
    list += "Down: " + request + "\r\n";
  }

  Write("morvane.spl", list);
  const double per_request =
      Seconds([] { WriteDownloadScript(LogReading::kPerRequest); });
  const std::string script_per_request = Read("post/morvane.sct");
  const std::string list_per_request = Read("morvane.spl");

  Write("morvane.spl", list);
  std::remove((root + "/post/morvane.sct").c_str());
  const double indexed =
      Seconds([] { WriteDownloadScript(LogReading::kIndexed); });
  const std::string script_indexed = Read("post/morvane.sct");
  const std::string list_indexed = Read("morvane.spl");

  auto lines = [](const std::string& bytes) {
    size_t count = 0;
    for (char c : bytes) count += c == '\n';
    return count;
  };
  std::printf("%d requests, %d log lines\n", requests, log_lines);
  std::printf("log read per request: %9.3f s\n", per_request);
  std::printf("log read once:        %9.3f s\n", indexed);
  std::printf("scripts: %zu lines each, %s\n", lines(script_indexed),
              script_indexed == script_per_request ? "identical" : "DIFFER");
  std::printf("kept lists: %zu lines each, %s\n", lines(list_indexed),
              list_indexed == list_per_request ? "identical" : "DIFFER");
  return script_indexed == script_per_request &&
                 list_indexed == list_per_request
             ? 0
             : 1;
}
