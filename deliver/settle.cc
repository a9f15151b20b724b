// The runner's lines and the settling of each claimed pair.

#include "common/queue.h"
#include "common/text.h"
#include "deliver/run.h"
#include "host/host.h"

namespace {

constexpr double kProgressEvery = 0.25;  // seconds between two lines

std::string ProgressLine(const RunState& run) {
  return ProgramLine(std::to_string(run.progress.met) + " of " +
                     std::to_string(run.progress.numbers) +
                     " pairs: " + std::to_string(run.handed) + " handed on, " +
                     std::to_string(run.kept) + " kept");
}

}  // namespace

// Cheap to call often: after a line shown at 10.0 seconds, calls before 10.25 return without
// drawing.
void ShowProgress(RunState& run) {
  Progress& progress = run.progress;
  if (!progress.on) return;
  const double now = DosSteadySeconds();
  if (now < progress.next) return;
  progress.next = now + kProgressEvery;
  progress.shown = true;
  DosShowProgress(ProgressLine(run));
}

// The shown flag stays set, so a Report after this draws the progress line again.
void EndProgress(RunState& run) {
  if (run.progress.shown) DosShowProgress("");
}

void Report(RunState& run, std::string_view line) {
  if (!run.progress.shown) {
    Say(line);
    DosFlushOutput();
    return;
  }
  // The progress line is cleared first, or the said line would run into it.
  DosShowProgress("");
  Say(line);
  DosShowProgress(ProgressLine(run));  // flushes the line said first
}

// The end is held from here to the last line, so a return added in between would have to release
// it. The queue lock covers just the file work, not the output.
void Settle(RunState& run, Claim& claim, const Plan& plan, std::string why) {
  DosHoldEnd();
  if (why.empty()) {
    // The line is out before the pair goes.
    Report(run, claim.pair.number + ": " + plan.what + " " + Destination(plan));
    LockQueue();
    // From here why tells of the removal, no longer of the hand-over. A pair that cannot be
    // removed counts as kept although its receiver has it.
    why = RemoveClaimedPair(claim);
    UnlockQueue();
    if (why.empty()) {
      ++run.handed;
    } else {
      Report(run, claim.pair.number + ": handed on, but " + why +
                      ": the pair will be handed on again");
      ++run.kept;
    }
  } else {
    LockQueue();
    ReleaseClaim(claim);
    UnlockQueue();
    Report(run, claim.pair.number + ": " + plan.what + " kept: " + why);
    ++run.kept;
  }
  DosReleaseEnd();
}

// Counts as handed, like a fresh delivery, since the receiver holds the article or mail either
// way. Here why continues the sentence after "which".
void SettleHadIt(RunState& run, Claim& claim, const Plan& plan,
                 const std::string& why) {
  DosHoldEnd();
  Report(run, claim.pair.number + ": " + plan.what + " " + Destination(plan) +
                  ", which " + why);
  LockQueue();
  const std::string failed = RemoveClaimedPair(claim);
  UnlockQueue();
  if (failed.empty()) {
    ++run.handed;
  } else {
    Report(run, claim.pair.number + ": handed on, but " + failed +
                    ": the pair will be handed on again");
    ++run.kept;
  }
  DosReleaseEnd();
}

void SettleRefused(RunState& run, Claim& claim, const Plan& plan,
                   const std::string& why) {
  DosHoldEnd();
  // Said before the move, so a failed move needs the second line below to correct it, and the pair
  // then counts as kept, not refused.
  Report(run, claim.pair.number + ": " + plan.what + " set aside in " +
                  SetAsideDirectory(run.queue) + ": " + why);
  LockQueue();
  const std::string failed = SetAsideClaimedPair(claim, plan.what + ": " + why);
  UnlockQueue();
  if (failed.empty()) {
    // A refusal also goes to the error output, and claim.set_aside is read only once the move has
    // succeeded.
    DosPrintErrorLine(
        ProgramLine(DosHostPath(claim.set_aside) + ": set aside: " + why));
    ++run.refused;
  } else {
    Report(run, claim.pair.number + ": " + plan.what + " kept: " + why +
                    "; it cannot be set aside: " + failed);
    ++run.kept;
  }
  DosReleaseEnd();
}
