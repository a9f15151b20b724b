// morvane: turns the capture log of a call into local mail and news.

#include "common/exit_codes.h"
#include "converter/run.h"
#include "converter/run_error.h"
#include "host/host.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  DosSetRunErrorReporter(ReportRunError);
  ConverterOptions options = ParseOptions(argc, argv, DosClock());
  RunConversion(options.DisplayOnly, options.LogFileName, options.QueueAgain);
  DosExit(kExitOk);
}
