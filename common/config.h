// The configuration file NETWORK.DEF of the local mail and news system.
//
// The package only reads it. The file is located once; a lookup reads it
// again when its stamp shows it changed, so a setting is always the file's
// current one. A line is a
// keyword, a key and a value separated by blanks (spaces or TABs); "#" at the
// first column makes a comment. A lookup matches the first line whose keyword
// is equal and whose key contains the key asked for.
#ifndef MORVANE_COMMON_CONFIG_H_
#define MORVANE_COMMON_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>

// The path of NETWORK.DEF: ETC's directory, else "\ETC\", then the root.
// Prints the help text and ends the program with exit code 5 when there is
// none.
std::string FindConfigFile();

// For a program that handles many items in a run, called as each item
// starts: from then on the file's stamp is checked at the first lookup of
// each item only, so a file changed between two items is seen by the next.
void StartItemSettings();

// The value of the first matching line, "/" turned into "\" and one trailing
// "\" dropped; empty when no line matches.
std::string ConfigValue(std::string_view keyword, std::string_view key);

// The three fields of one line; false for a comment.
struct ConfigLine {
  std::string keyword, key, value;
};
[[nodiscard]] bool SplitConfigLine(std::string_view line, ConfigLine& fields);

// The settings, each with its default and adjustment applied.
std::string TopGroupSetting();      // "local."; always ends in "."
std::string NewsUserSetting();      // "rnews"
std::string SpoolDirSetting();      // "\spool"
std::string HostnameSetting();      // empty when missing
std::string DomainnameSetting();    // empty when missing
std::string DownUserSetting();      // "kelgo"
std::string UpUserSetting();        // "kelpa"
std::string TelFileSetting();       // empty when missing
std::string DownLogSetting();       // "nul"
int32_t MaxDownSizeSetting();       // 150000; 0 when not a number
std::string BrastinSpoolSetting();  // "\"; always ends in "\"

// The queue runner's settings. The two commands are programs started
// without a shell: a name with a "\" is the program's host path ("\" for
// "/"), a bare name is looked up along PATH.
std::string SendmailSetting();  // "\usr\sbin\sendmail"
std::string RnewsSetting();     // "\usr\bin\rnews"
// Where the request users' mail goes: "mailbox" (their mailbox files under
// SpoolDir "\mail\") or "sendmail" (the mail system); empty for the
// default, mailbox.
std::string RequestMailSetting();
// Whether the runner hands its pairs on in batches: "on" or "off" in any
// case, given in lower case; empty for the default, on.
std::string BatchSetting();
// How articles go: "nntp" (to the news server) or "rnews" (batches to the
// rnews command) in any case, given in lower case; empty for the default,
// nntp.
std::string NewsWaySetting();
// The news server as HOST or HOST:PORT; "localhost" when missing.
std::string NewsServerSetting();
// Seconds a mail or news command may take; 120 when missing, not a number
// or not above 0.
int32_t TimeLimitSetting();

// Hostname, "." and Domainname: the local mail domain ("." when both are
// missing).
std::string LocalMailDomain();
// USER (or "postmaster"), "@" and the local mail domain; empty when Hostname
// or Domainname is missing.
std::string LocalAddress();
// The program's own address, the sender of the mails it writes to the user:
// ProgramName, "@" and the local mail domain.
std::string ProgramAddress();

#endif  // MORVANE_COMMON_CONFIG_H_
