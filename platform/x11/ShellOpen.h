// Opening addresses with the desktop's programs, in the shell's result
// convention (a code above 32 is success; the codes below are those of the
// shell's error table):
//   shellOpen: xdg-open with the address as its one argument. Exit status
//     0 -> 33 (success); 1 (bad command line) -> 27; 2 (no such file) -> 2;
//     3 (no tool for the address) -> 31; 4 (the action failed) -> 27;
//     any other status N, or signal N -> 1000 + N (unknown error); still
//     running after 5 s -> 33 (its handler runs). A start failure maps as
//     spawnErrorToShellCode.
//   runCommandLine: a command line split by the desktop-file quoting rules
//     and started without a shell; 33 once started, else the start error
//     mapped as spawnErrorToShellCode (2 not found, 3 path not found, 5
//     denied, 8 no memory, 11 not executable, 0 otherwise).
//
// Thread contract: user-interface thread only (they pump while waiting).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qmui {

constexpr int kShellOpenStarted = 33;
constexpr int kUnknownOpenerStatusBase = 1000;

int shellOpen(const std::string& address);
int runCommandLine(const char* commandLine);

int spawnErrorToShellCode(int spawnError);
int openerExitToShellCode(int exitStatus);

// The Exec line of the desktop's default handler for text/html (from
// `xdg-mime query default text/html` and that desktop file), copied into
// `buffer` with its length; false when there is none or when it does not
// fit in `capacity` bytes (the terminating zero included).
bool readDefaultHtmlHandler(char* buffer, std::size_t capacity, std::size_t& length);

// The Exec value of the [Desktop Entry] group of a desktop file; false when
// the file or the key is missing.
bool readDesktopExec(const std::string& desktopFilePath, std::string& exec);

// Splits a command line by the desktop-file quoting rules, drops field
// codes standing alone (%i, %c, %k and the like) and turns %% into %.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

}  // namespace qmui
