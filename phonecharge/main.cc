// sorvidet: mails the current month's telephone charges to the postmaster.

#include "common/exit_codes.h"
#include "host/host.h"
#include "phonecharge/report.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  ReporterOptions options = ParseReporterOptions(argc, argv);
  RunPhoneReport(options.TelLogName, DosClock());
  DosExit(kExitOk);
}
