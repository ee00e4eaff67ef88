// Collects trace lines for a test's lifetime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/Trace.h"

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

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
  }
  // Messages only (text after the first ": "), line feeds removed.
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    for (const std::string& line : lines()) {
      const std::size_t colon = line.find(": ");
      result.push_back(line.substr(colon == std::string::npos ? 0 : colon + 2,
                                   line.size() - (colon + 2) - 1));
    }
    return result;
  }
  // Scope (text before the "@") of the first line carrying this message.
  std::string scopeOf(const std::string& message) const {
    for (const std::string& line : lines()) {
      const std::size_t colon = line.find(": ");
      if (colon != std::string::npos && line.compare(colon + 2, std::string::npos, message + "\n") == 0)
        return line.substr(0, line.find('@'));
    }
    return "(no line \"" + message + "\")";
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
