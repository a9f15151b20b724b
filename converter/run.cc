// The converter's command line and run.

#include "converter/run.h"

#include <cstdint>

#include "common/dates.h"
#include "common/exit_codes.h"
#include "common/options.h"
#include "common/printable.h"
#include "common/sjis.h"
#include "common/stop.h"
#include "common/text.h"
#include "converter/capture.h"
#include "converter/log_reader.h"
#include "converter/state.h"
#include "converter/tracker.h"

namespace {

// Turns the command line into options and drives one conversion. RunConversion opens the log, sets
// up a TrackerState, hands each line from ReadLogLine to TrackLine, then closes the log and ends
// the run. That state carries everything one line leaves for the next; the progress display only
// reads it.
constexpr char kSynopsis[] =
    " [-v] | [-f FileName] [-d] [-r] | [-p Prifix] [-s Suffix] [-d] [-r]";

}  // namespace

ConverterOptions ParseOptions(int argc, char** argv, const DosDateTime& today) {
  ConverterOptions options;
  // The rows point into options, so ReadOptions fills the result in place.
  const OptionRow rows[] = {
      {.letter = 'f',
       .flag = &options.FileGiven,
       .value = &options.LogFileName,
       .needed = true},
      {.letter = 'p',
       .flag = &options.PrefixGiven,
       .value = &options.Prefix,
       .needed = true},
      {.letter = 's', .flag = &options.SuffixGiven, .value = &options.Suffix},
      {.letter = 'd', .flag = &options.DisplayOnly},
      {.letter = 'r', .flag = &options.QueueAgain},
  };
  ReadOptions(
      {.version = kConverterVersion, .synopsis = kSynopsis, .rows = rows}, argc,
      argv);
  // size() counts bytes, so two double-byte characters (4 bytes) are already too long.
  if (options.SuffixGiven && options.Suffix.size() > 3)
    Stop(ShortLine(": -s parameterは、3文字以下にして下さい."_sj), kExitOk);
  // A prefix replaces any name already in LogFileName: on 5 December, prefix "LOG" and suffix
  // "TXT" give "LOG1205.TXT". A suffix without a prefix names nothing.
  if (options.PrefixGiven) {
    options.LogFileName =
        options.Prefix + TwoDigits(today.month) + TwoDigits(today.day);
    if (options.SuffixGiven) options.LogFileName += "." + options.Suffix;
  }
  return options;
}

std::string CallDateOf(const DosDateTime& time) {
  return TwoDigitYear(time.year) + "/" + TwoDigits(time.month) + "/" +
         TwoDigits(time.day) + " " + TwoDigits(time.hour) + ":" +
         TwoDigits(time.minute);
}

namespace {

// A long conversion shows how far it got on standard error, when that is a
// terminal: the megabytes of the log read and the items queued, a few times
// a second, cleared at the end.
constexpr uint64_t kProgressFrom = 4 << 20;  // log bytes
constexpr double kProgressEverySeconds = 0.25;
constexpr unsigned kLinesPerLook = 512;  // lines between looks at the clock

struct Progress {
  bool on = false;
  bool shown = false;
  uint64_t log_bytes = 0;
  double next_seconds = 0;  // on the steady clock
  unsigned lines = 0;
};

std::string Megabytes(uint64_t bytes) {
  // Adding half a megabyte before the shift rounds to the nearest tenth: 5000000 bytes give 48
  // tenths, shown as "4.8", where plain truncation would give "4.7".
  const uint64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
  return NumberText(static_cast<uint32_t>(tenths / 10)) + "." +
         NumberText(static_cast<uint32_t>(tenths % 10));
}

void ShowProgress(Progress& progress, const TextFile& log,
                  const TrackerState& state) {
  // Lines are counted only while progress is on, and the clock is read only at every 512th of
  // them, which keeps the cost per line small.
  if (!progress.on || ++progress.lines % kLinesPerLook != 0) return;
  const double now = DosSteadySeconds();
  if (now < progress.next_seconds) return;
  // Counted from now rather than from the missed due time, so a slow stretch is not followed by a
  // burst of updates.
  progress.next_seconds = now + kProgressEverySeconds;
  progress.shown = true;
  DosShowProgress(ProgramLine(
      Megabytes(DosReadPosition(log)) + " of " + Megabytes(progress.log_bytes) +
      " MB read, " + std::to_string(state.ItemsSubmitted) + " items queued"));
}

}  // namespace

void RunConversion(bool display_only, const std::string& log_file_name,
                   bool queue_again) {
  Say("start");
  TextFile log;
  OpenTypedOrStop(log, log_file_name);
  const std::string log_name = DosNameOfTyped(log_file_name);
  DosDateTime changed;
  // A log whose change time cannot be read is dated by the current clock.
  if (!DosFileTime(log_name, changed)) changed = DosClock();

  TrackerState state;
  StartRun(state, display_only, CallDateOf(changed));
  state.QueueAgain = queue_again;
  // What every item needs is known before the first one is converted.
  (void)PathUserOrStop(state);
  // Display mode queues nothing, so it runs without the two address settings.
  if (!display_only) CheckLocalAddressOrStop();

  Progress progress;
  DosFileStamp stamp;
  // A log of exactly 4194304 bytes still counts as short.
  if (DosStampOf(log_name, stamp) && stamp.size > kProgressFrom &&
      DosErrorIsTerminal()) {
    progress.on = true;
    progress.log_bytes = stamp.size;
    progress.next_seconds = DosSteadySeconds() + kProgressEverySeconds;
  }
  LogReader reader;
  reader.log = &log;
  std::string line;
  while (ReadLogLine(reader, line)) {
    TrackLine(state, line);
    ShowProgress(progress, log, state);
  }
  CloseOrStop(log);
  // Cleared before the messages below, which may go to the same terminal.
  if (progress.shown) DosShowProgress("");
  // ResetTracker leaves ScreenSeen alone, so a call that was cleared still counts as recognised.
  if (!state.ScreenSeen)
    DosPrintErrorLine(ProgramLine(
        Printable(log_file_name) +
        ": no screen of the service was recognised; nothing was converted "
        "(a capture log in Shift-JIS, UTF-8 or EUC-JP is read)"));

  EndRun(state);
  if (state.ItemsHeldBack > 0) Say(HeldBackLine(state.ItemsHeldBack));
  Say("end");
}
