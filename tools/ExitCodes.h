// Exit statuses shared by the command-line tools.
#pragma once

namespace quillmere {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,       // bad command line
  kExitPlugin = 2,      // not a library, no entry point, no effect, bad record
  kExitInput = 3,       // unreadable input WAV or chunk file, impulse response refused
  kExitOutput = 4,      // output WAV or chunk file cannot be written
  kExitAudio = 5,       // no audio server to play through (quillmere-host)
};

}  // namespace quillmere
