#include "tools/host/PluginOutputCapture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace quillmere {
namespace {

constexpr char kPrefix[] = "plug-in: ";
constexpr std::size_t kReadSize = 4096;

// The tool's real streams and the progress line on them, shared by the main
// thread and the drain thread.
struct Terminal {
  std::mutex lock;
  std::FILE* output = nullptr;  // null: stdout itself
  std::FILE* error = nullptr;   // null: stderr itself
  std::string progress;         // shown without a line feed

  std::FILE* out() { return output ? output : stdout; }
  std::FILE* err() { return error ? error : stderr; }

  // Called with lock held: a line of text above the progress line.
  void writeLine(const std::string& line) {
    std::FILE* stream = err();
    if (!progress.empty()) std::fprintf(stream, "\r%*s\r", static_cast<int>(progress.size()), "");
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    if (!progress.empty()) std::fputs(progress.c_str(), stream);
    std::fflush(stream);
  }
};

Terminal& terminal() {
  static Terminal instance;
  return instance;
}

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

bool makePipe(int& readEnd, int& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd = ends[0];
  writeEnd = ends[1];
  ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
  return true;
}

constexpr const char* kAlarmingWords[] = {"warn", "error", "fail", "refused", "cannot"};

// "scope@line: message", the scope without blanks.
bool isTraceLine(const std::string& line) {
  const std::size_t at = line.find('@');
  if (at == 0 || at == std::string::npos) return false;
  for (std::size_t i = 0; i < at; ++i)
    if (std::isspace(static_cast<unsigned char>(line[i]))) return false;
  std::size_t digit = at + 1;
  while (digit < line.size() && std::isdigit(static_cast<unsigned char>(line[digit]))) ++digit;
  return digit > at + 1 && line.compare(digit, 2, ": ") == 0;
}

std::string lowered(const std::string& text) {
  std::string result = text;
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

PluginOutputCapture::~PluginOutputCapture() { stop(); }

bool PluginOutputCapture::isWarning(const std::string& line) {
  if (line.empty()) return false;
  if (!isTraceLine(line)) return true;
  const std::string text = lowered(line);
  for (const char* word : kAlarmingWords)
    if (text.find(word) != std::string::npos) return true;
  return false;
}

bool PluginOutputCapture::isRefusal(const std::string& line) {
  return isTraceLine(line) && line.find(" refused: ") != std::string::npos;
}

bool PluginOutputCapture::start(const Options& startOptions, std::string& error) {
  if (running) return true;
  options = startOptions;
  if (!options.logPath.empty()) {
    log = std::fopen(options.logPath.c_str(), "w");
    if (!log) {
      error = "cannot write log file '" + options.logPath + "': " + std::strerror(errno);
      return false;
    }
  }
  int outputWriteEnd = -1;
  int errorWriteEnd = -1;
  if (!makePipe(outputPipe.readEnd, outputWriteEnd) || !makePipe(errorPipe.readEnd, errorWriteEnd) ||
      !makePipe(stopReadEnd, stopWriteEnd)) {
    error = std::string("cannot make the pipes for the plug-in's output: ") + std::strerror(errno);
    closeDescriptor(outputWriteEnd);
    closeDescriptor(errorWriteEnd);
    stop();
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  savedOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  savedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  {
    Terminal& screen = terminal();
    std::lock_guard<std::mutex> guard(screen.lock);
    screen.output = ::fdopen(savedOutput, "w");
    screen.error = ::fdopen(savedError, "w");
    if (screen.error) std::setvbuf(screen.error, nullptr, _IOLBF, 0);
  }
  ::dup2(outputWriteEnd, STDOUT_FILENO);
  ::dup2(errorWriteEnd, STDERR_FILENO);
  closeDescriptor(outputWriteEnd);
  closeDescriptor(errorWriteEnd);
  running = true;
  drainer = std::thread([this] { drain(); });
  return true;
}

void PluginOutputCapture::restoreDescriptors() {
  std::fflush(stdout);
  std::fflush(stderr);
  Terminal& screen = terminal();
  std::lock_guard<std::mutex> guard(screen.lock);
  if (screen.output) std::fflush(screen.output);
  if (screen.error) std::fflush(screen.error);
  // Putting the real descriptors back closes the pipes' last write ends
  // that are ours.
  ::dup2(savedOutput, STDOUT_FILENO);
  ::dup2(savedError, STDERR_FILENO);
}

void PluginOutputCapture::stop() {
  if (running) {
    restoreDescriptors();
    // A child the plug-in started may hold a write end: the drain thread
    // ends on this signal instead of waiting for the pipes to close.
    const char stopSignal = 1;
    while (::write(stopWriteEnd, &stopSignal, 1) < 0 && errno == EINTR) {
    }
    drainer.join();
    running = false;
    Terminal& screen = terminal();
    std::lock_guard<std::mutex> guard(screen.lock);
    if (screen.output) std::fclose(screen.output);
    if (screen.error) std::fclose(screen.error);
    screen.output = nullptr;
    screen.error = nullptr;
    savedOutput = savedError = -1;
  }
  closeDescriptor(outputPipe.readEnd);
  closeDescriptor(errorPipe.readEnd);
  closeDescriptor(stopReadEnd);
  closeDescriptor(stopWriteEnd);
  if (log) std::fclose(log);
  log = nullptr;
}

void PluginOutputCapture::drain() {
  bool stopping = false;
  bool outputOpen = true;
  bool errorOpen = true;
  while ((outputOpen || errorOpen) && !stopping) {
    pollfd descriptors[] = {{outputPipe.readEnd, POLLIN, 0},
                            {errorPipe.readEnd, POLLIN, 0},
                            {stopReadEnd, POLLIN, 0}};
    if (!outputOpen) descriptors[0].fd = -1;
    if (!errorOpen) descriptors[1].fd = -1;
    if (::poll(descriptors, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    stopping = descriptors[2].revents != 0;
    if (outputOpen && descriptors[0].revents) outputOpen = readAvailable(outputPipe, Origin::Output);
    if (errorOpen && descriptors[1].revents) errorOpen = readAvailable(errorPipe, Origin::Error);
  }
  // What was written before the descriptors went back is in the pipes now.
  if (outputOpen) readAvailable(outputPipe, Origin::Output);
  if (errorOpen) readAvailable(errorPipe, Origin::Error);
  if (!outputPipe.pending.empty()) route(Origin::Output, outputPipe.pending);
  if (!errorPipe.pending.empty()) route(Origin::Error, errorPipe.pending);
  outputPipe.pending.clear();
  errorPipe.pending.clear();
}

// Reads until the pipe is empty; false once its write ends are all closed.
bool PluginOutputCapture::readAvailable(Pipe& pipe, Origin origin) {
  char buffer[kReadSize];
  for (;;) {
    const ssize_t got = ::read(pipe.readEnd, buffer, sizeof(buffer));
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    pipe.pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pipe.pending.find('\n', start)) != std::string::npos; start = end + 1)
      route(origin, pipe.pending.substr(start, end - start));
    pipe.pending.erase(0, start);
  }
}

void PluginOutputCapture::route(Origin origin, const std::string& line) {
  if (log) {
    std::fputs(line.c_str(), log);
    std::fputc('\n', log);
    std::fflush(log);
  }
  const bool shown = options.verbose || (origin == Origin::Error && isWarning(line) &&
                                         !(options.toolTellsRefusals && isRefusal(line)));
  if (!shown) return;
  Terminal& screen = terminal();
  std::lock_guard<std::mutex> guard(screen.lock);
  screen.writeLine(kPrefix + line);
}

std::FILE* PluginOutputCapture::toolOut() {
  Terminal& screen = terminal();
  std::lock_guard<std::mutex> guard(screen.lock);
  return screen.out();
}

std::FILE* PluginOutputCapture::toolErr() {
  Terminal& screen = terminal();
  std::lock_guard<std::mutex> guard(screen.lock);
  return screen.err();
}

void PluginOutputCapture::say(const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  Terminal& screen = terminal();
  std::lock_guard<std::mutex> guard(screen.lock);
  screen.writeLine(text);
}

void PluginOutputCapture::showProgress(const std::string& text) {
  Terminal& screen = terminal();
  std::lock_guard<std::mutex> guard(screen.lock);
  std::FILE* stream = screen.err();
  if (text.empty()) {
    if (!screen.progress.empty()) std::fputc('\n', stream);
  } else {
    std::fputc('\r', stream);
    std::fputs(text.c_str(), stream);
    // A shorter line (the time left shrinks) wipes what the last one left.
    if (screen.progress.size() > text.size())
      std::fprintf(stream, "%*s", static_cast<int>(screen.progress.size() - text.size()), "");
  }
  std::fflush(stream);
  screen.progress = text;
}

}  // namespace quillmere
