// Keeps a loaded plug-in's own output (trace lines, device printouts) apart
// from a tool's: while it runs, the process's standard output and standard
// error go into pipes that a thread drains line by line. Each line goes to
// the log file, and to the terminal's standard error with a prefix when
// verbose or when it is a warning: any line that is no trace line, and trace
// lines that speak of a warning, an error, a failure or a refusal. The tool
// writes its own text through toolOut() and toolErr().
//
// Thread contract: start, stop and the destructor on the tool's main thread,
// one capture per process at a time (descriptors are process-wide). The
// drain thread only reads the pipes and writes through the terminal writer,
// whose lock also orders the tool's own lines and its progress line.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace quillmere {

class PluginOutputCapture {
 public:
  struct Options {
    std::string logPath;  // every plug-in line, unprefixed; none when empty
    bool verbose = false;  // every plug-in line also to the terminal
    // The tool asks the engine and says "PATH: refused: REASON" itself: the
    // plug-in's own trace line of the refusal then shows with verbose only.
    bool toolTellsRefusals = false;
  };

  PluginOutputCapture() = default;
  ~PluginOutputCapture();
  PluginOutputCapture(const PluginOutputCapture&) = delete;
  PluginOutputCapture& operator=(const PluginOutputCapture&) = delete;

  // False with a reason when the log cannot be opened or the pipes made.
  bool start(const Options& options, std::string& error);
  // Drains what is left, puts the descriptors back and ends the thread.
  void stop();

  // The real standard output and error, also while a capture runs.
  static std::FILE* toolOut();
  static std::FILE* toolErr();
  // A line of the tool's own on standard error, kept apart from the
  // progress line; printf-style.
  static void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Replaces the progress line (no line feed); an empty text ends it.
  static void showProgress(const std::string& text);

  // True for lines the terminal gets without --verbose.
  static bool isWarning(const std::string& line);
  // A trace line that tells of a refused impulse response.
  static bool isRefusal(const std::string& line);

 private:
  enum class Origin { Output, Error };
  struct Pipe {
    int readEnd = -1;
    std::string pending;
  };

  void drain();
  bool readAvailable(Pipe& pipe, Origin origin);
  void route(Origin origin, const std::string& line);
  void restoreDescriptors();

  Options options;
  std::FILE* log = nullptr;
  int savedOutput = -1;
  int savedError = -1;
  Pipe outputPipe;
  Pipe errorPipe;
  int stopReadEnd = -1;
  int stopWriteEnd = -1;
  std::thread drainer;
  bool running = false;
};

}  // namespace quillmere
