// Children of the host: how one ended is told only when the host saw it
// end, also where the program ignores SIGCHLD.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "host/host.h"

namespace {

DosChildEnd RunExiting3(bool reaped_elsewhere) {
  DosChild child;
  EXPECT_TRUE(DosStartChild(child, "/bin/sh", {"-c", "exit 3"},
                            DosChildOutput::kToErrorStream, 30))
      << child.error;
  if (reaped_elsewhere) {
    int status;
    EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  }
  return DosFinishChild(child);
}

TEST(DosChild, AnIgnoredSigchldLosesNoExitCode) {
  struct sigaction ignore, before, after;
  sigemptyset(&ignore.sa_mask);
  ignore.sa_flags = 0;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  const DosChildEnd end = RunExiting3(false);
  sigaction(SIGCHLD, &before, &after);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the program's own SIGCHLD is back";
}

TEST(DosChild, AChildReapedElsewhereEndedInAnUnknownWay) {
  const DosChildEnd end = RunExiting3(true);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, 0);
  EXPECT_FALSE(end.time_up);
}

}  // namespace
