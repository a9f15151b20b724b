// morvane-deliver: hands the mail queue to the host's mail and news system.

#include "common/text.h"
#include "deliver/deliver.h"
#include "host/host.h"

int main(int argc, char** argv) {
  DosStart(argc, argv);
  UseWholeProgramName();
  const DeliverOptions options = ParseDeliverOptions(argc, argv);
  DosExit(RunDeliver(options));
}
