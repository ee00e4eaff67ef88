#include "diagnostics/Trace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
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

// Index just past the bracket that closes the one opened before `close`.
std::size_t matchingOpen(const std::string& text, std::size_t close, char open, char shut) {
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (text[i] == shut) ++depth;
    if (text[i] == open && --depth == 0) return i;
  }
  return std::string::npos;
}

}  // namespace

void outputTrace(const std::string& text) {
  std::string line = text;
  line.push_back('\n');
  if (toStderr.load(std::memory_order_relaxed)) writeAll(STDERR_FILENO, line.data(), line.size());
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
  // Drop trailing qualifiers after the parameter list (const, noexcept, &...).
  std::size_t close = text.rfind(')');
  if (close != std::string::npos) {
    const std::size_t open = matchingOpen(text, close, '(', ')');
    if (open != std::string::npos) {
      // "operator()" keeps its own parentheses.
      if (open >= 8 && text.compare(open - 8, 8, "operator") == 0 && open + 1 < text.size() &&
          text[open + 1] == ')') {
        const std::size_t params = text.find('(', open + 2);
        text.erase(params == std::string::npos ? text.size() : params);
      } else {
        text.erase(open);
      }
    }
  }
  // Template arguments of the function itself: "f<int>" -> "f".
  while (!text.empty() && text.back() == '>' && text.find("operator") == std::string::npos) {
    const std::size_t open = matchingOpen(text, text.size() - 1, '<', '>');
    if (open == std::string::npos) break;
    text.erase(open);
  }
  // The return type and specifiers end at the last blank outside brackets.
  int depth = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == '>' || c == ')') ++depth;
    if (c == '<' || c == '(') --depth;
    if (c == ' ' && depth == 0) {
      // "operator new", "operator delete": the blank belongs to the name.
      const std::size_t op = text.rfind("operator", i);
      if (op != std::string::npos && op + 8 == i) continue;
      text.erase(0, i + 1);
      break;
    }
  }
  // Pointer or reference return types leave their sigils in front.
  while (!text.empty() && (text.front() == '*' || text.front() == '&')) text.erase(0, 1);
  return text;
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
