#include "diagnostics/Trace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace diagnostics {
namespace {

struct ListenerSlot {
  TraceListener listener;
  void* context;
};

std::atomic<ListenerSlot*> listenerSlot{nullptr};
std::atomic<bool> toStderr{true};

void writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

// A host whose standard error is a pipe or socket nobody reads any more must
// not be ended by SIGPIPE for a trace line: the signal is held back on this
// thread while the line is written, and one the write raised is taken off
// again. A SIGPIPE that was pending before is left alone, and so is errno.
void writeWithoutPipeSignal(int fd, const char* data, std::size_t length) {
  const int savedErrno = errno;
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask) != 0) {
    writeAll(fd, data, length);
    errno = savedErrno;
    return;
  }
  sigset_t pending;
  const bool pendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  writeAll(fd, data, length);
  if (!pendingBefore && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  errno = savedErrno;
}

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr char kOperatorKeyword[] = "operator";
constexpr std::size_t kOperatorKeywordLength = sizeof(kOperatorKeyword) - 1;

// "operator" as a whole word at index i.
bool isOperatorKeyword(const std::string& text, std::size_t i) {
  if (text.compare(i, kOperatorKeywordLength, kOperatorKeyword) != 0) return false;
  if (i > 0 && isIdentifierChar(text[i - 1])) return false;
  return i + kOperatorKeywordLength >= text.size() || !isIdentifierChar(text[i + kOperatorKeywordLength]);
}

// End of an operator's name whose symbol starts at `symbol`: "()" is its own
// symbol; every other operator (<<, ->, new[], conversions) runs to the
// parameter list.
std::size_t operatorNameEnd(const std::string& text, std::size_t symbol) {
  if (text.compare(symbol, 2, "()") == 0) return symbol + 2;
  const std::size_t params = text.find('(', symbol);
  return params == std::string::npos ? text.size() : params;
}

// Drops template argument lists: "Ring<float>::write" -> "Ring::write".
std::string withoutTemplateArguments(const std::string& name) {
  std::string result;
  int depth = 0;
  for (const char c : name) {
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      result.push_back(c);
    }
  }
  return result;
}

bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A path with a line feed or terminal escapes must neither split a line nor
// reach the host's terminal as a command. Bytes 0x80 and up stay raw: they
// are the non-UTF-8 names users have.
void appendEscaped(std::string& line, unsigned char c) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  switch (c) {
    case '\n': line += "\\n"; return;
    case '\r': line += "\\r"; return;
    case '\t': line += "\\t"; return;
    default:
      line += "\\x";
      line.push_back(kHexDigits[c >> 4]);
      line.push_back(kHexDigits[c & 0xf]);
  }
}

}  // namespace

std::string escapedTraceText(const std::string& text) {
  std::string line;
  line.reserve(text.size() + 1);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControlByte(byte))
      appendEscaped(line, byte);
    else
      line.push_back(c);
  }
  return line;
}

namespace {
thread_local bool threadSilenced = false;
}  // namespace

void silenceThisThreadsTrace() { threadSilenced = true; }

void outputTrace(const std::string& text) {
  if (threadSilenced) return;
  std::string line = escapedTraceText(text);
  line.push_back('\n');
  if (toStderr.load(std::memory_order_relaxed))
    writeWithoutPipeSignal(STDERR_FILENO, line.data(), line.size());
  if (ListenerSlot* slot = listenerSlot.load(std::memory_order_acquire))
    slot->listener(line.data(), line.size(), slot->context);
}

std::string traceScope(const char* prettyFunction) {
  std::string text = prettyFunction ? prettyFunction : "";
  // GCC appends " [with T = ...]" to template instances.
  const std::size_t with = text.find(" [with ");
  if (with != std::string::npos) text.erase(with);
  // A lambda's name is the enclosing function's followed by "::<lambda(...)>":
  // keep the enclosing function.
  const std::size_t lambda = text.find("::<lambda");
  if (lambda != std::string::npos) text.erase(lambda);

  // The name ends at the parameter list: the first "(" outside template
  // arguments, skipping an operator's own symbol.
  std::size_t nameEnd = text.size();
  std::size_t operatorAt = std::string::npos;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (depth == 0 && isOperatorKeyword(text, i)) {
      operatorAt = i;
      i = operatorNameEnd(text, i + kOperatorKeywordLength) - 1;
      continue;
    }
    const char c = text[i];
    if (c == '(' && depth == 0) {
      nameEnd = i;
      break;
    }
    if (c == '<' || c == '(') ++depth;
    if ((c == '>' || c == ')') && depth > 0) --depth;
  }

  // The return type and specifiers end at the last blank outside template
  // arguments before the name ("operator new" keeps its blank).
  const std::size_t qualifierEnd = operatorAt == std::string::npos ? nameEnd : operatorAt;
  std::size_t nameStart = 0;
  depth = 0;
  for (std::size_t i = 0; i < qualifierEnd; ++i) {
    const char c = text[i];
    if (c == '<' || c == '(') ++depth;
    if ((c == '>' || c == ')') && depth > 0) --depth;
    if (c == ' ' && depth == 0) nameStart = i + 1;
  }
  std::string scope =
      withoutTemplateArguments(text.substr(nameStart, qualifierEnd - nameStart)) +
      text.substr(qualifierEnd, nameEnd - qualifierEnd);
  // Pointer or reference return types leave their sigils in front.
  while (!scope.empty() && (scope.front() == '*' || scope.front() == '&')) scope.erase(0, 1);
  return scope;
}

void setTraceListener(TraceListener listener, void* context) {
  static ListenerSlot slots[2];
  static std::atomic<int> next{0};
  if (!listener) {
    listenerSlot.store(nullptr, std::memory_order_release);
    return;
  }
  // Two alternating slots: a writer that still reads the previous slot keeps
  // seeing a complete record.
  ListenerSlot& slot = slots[next.fetch_add(1) & 1];
  slot.listener = listener;
  slot.context = context;
  listenerSlot.store(&slot, std::memory_order_release);
}

void setTraceToStderr(bool enabled) { toStderr.store(enabled, std::memory_order_relaxed); }

}  // namespace diagnostics
