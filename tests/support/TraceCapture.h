// Collects the trace lines written while it lives, and keeps them off
// standard error meanwhile.
//
// Thread contract: lines may arrive from any thread; they and the readers
// meet under one lock. One capture at a time: the trace has one listener.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/Trace.h"

namespace testsupport {

class TraceCapture {
 public:
  TraceCapture() {
    diagnostics::setTraceToStderr(false);
    diagnostics::setTraceListener(&TraceCapture::collect, this);
  }
  ~TraceCapture() {
    diagnostics::setTraceListener(nullptr, nullptr);
    diagnostics::setTraceToStderr(true);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // As written: "scope@line: message\n".
  std::vector<std::string> rawLines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
  }
  // Without their line feed.
  std::vector<std::string> lines() const {
    std::vector<std::string> result = rawLines();
    for (std::string& line : result)
      if (!line.empty() && line.back() == '\n') line.pop_back();
    return result;
  }
  // Messages only (text after the first ": "), line feeds removed.
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    for (const std::string& line : lines()) {
      const std::size_t colon = line.find(": ");
      result.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return result;
  }
  // Scope (text before the "@") of the first line carrying this message.
  std::string scopeOf(const std::string& message) const {
    for (const std::string& line : lines()) {
      const std::size_t colon = line.find(": ");
      if (colon != std::string::npos && line.compare(colon + 2, std::string::npos, message) == 0)
        return line.substr(0, line.find('@'));
    }
    return "(no line \"" + message + "\")";
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    captured.clear();
  }

 private:
  static void collect(const char* line, std::size_t length, void* context) {
    auto* self = static_cast<TraceCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->captured.emplace_back(line, length);
  }

  mutable std::mutex mutex;
  std::vector<std::string> captured;
};

}  // namespace testsupport
