// The converter's command line and run: options, the capture log's name,
// and the reading of the log line by line into the screen tracker.
#ifndef MORVANE_CONVERTER_RUN_H_
#define MORVANE_CONVERTER_RUN_H_

#include <string>

#include "host/host.h"

struct ConverterOptions {
  bool FileGiven = false;
  std::string LogFileName;
  bool DisplayOnly = false;
  bool QueueAgain = false;  // -r: items queued before are queued again
  bool PrefixGiven = false;
  std::string Prefix;
  bool SuffixGiven = false;
  std::string Suffix;
};

// Reads the options; prints the usage, version or option message and ends
// the program with exit code 0 when the run is not to go on. today names the
// log when a prefix is given.
ConverterOptions ParseOptions(int argc, char** argv, const DosDateTime& today);

// YY/MM/DD HH:MM of a time.
std::string CallDateOf(const DosDateTime& time);

// Converts one log: start line, every line to the tracker, the items held
// back (when there were any), end line.
void RunConversion(bool display_only, const std::string& log_file_name,
                   bool queue_again);

#endif  // MORVANE_CONVERTER_RUN_H_
