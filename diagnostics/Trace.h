// Diagnostic trace: one line per event, "scope@line: message\n", on the
// process's standard error (the debugger output of a Linux host).
//
// Thread contract: callable from any thread. A line is built in a stream local
// to the call and leaves in a single write(2), so lines of different threads
// never interleave. Tracing allocates; the audio path traces only when it has
// to wait for the worker.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

namespace diagnostics {

// Writes text plus one line feed in one call, control bytes escaped.
void outputTrace(const std::string& text);

// text with every control byte written as \n, \r, \t or \xHH.
std::string escapedTraceText(const std::string& text);

// "virtual bool IRLib::X::f(int) const" -> "IRLib::X::f"; templates, lambdas
// and operators are reduced to the enclosing function's qualified name.
std::string traceScope(const char* prettyFunction);

// Test hook: while set, every line (with its line feed) also goes to the
// listener. The listener must be thread-safe; pass nullptr to remove it.
using TraceListener = void (*)(const char* line, std::size_t length, void* context);
void setTraceListener(TraceListener listener, void* context);

// Turns the standard-error copy off and on (tests that trace heavily).
void setTraceToStderr(bool enabled);

// Drops every line of the calling thread from now on: a thread that frees
// what the plug-in was done with after the host closed it, when the host
// expects no more lines from it.
void silenceThisThreadsTrace();

}  // namespace diagnostics

// A line that cannot be built (memory exhausted) is dropped: tracing never
// ends the caller's work with an exception.
#define TRACE_MSG(message)                                                        \
  do {                                                                            \
    try {                                                                         \
      std::ostringstream traceStream_;                                            \
      traceStream_ << ::diagnostics::traceScope(__PRETTY_FUNCTION__) << '@'       \
                   << __LINE__ << ": " << message;                                \
      ::diagnostics::outputTrace(traceStream_.str());                             \
    } catch (...) {                                                               \
    }                                                                             \
  } while (false)

// A line under a scope named by the caller: for helpers that act for a
// public function whose scope the trace promises.
#define TRACE_MSG_AS(scope, message)                                              \
  do {                                                                            \
    try {                                                                         \
      std::ostringstream traceStream_;                                            \
      traceStream_ << (scope) << '@' << __LINE__ << ": " << message;              \
      ::diagnostics::outputTrace(traceStream_.str());                             \
    } catch (...) {                                                               \
    }                                                                             \
  } while (false)
