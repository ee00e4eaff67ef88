// Lines written at once from two threads reach standard error whole: each
// leaves in one write, so a reader of the pipe never sees them mixed. A pipe
// without reader costs the line, never the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "diagnostics/Trace.h"

namespace {

constexpr int kLinesPerThread = 2000;

void writeLines(char tag) {
  const std::string payload(80, tag);
  for (int i = 0; i < kLinesPerThread; ++i) TRACE_MSG(payload << ' ' << i);
}

// scope, line number, ": ", 80 times one letter, a blank and a number.
bool isWholeLine(const std::string& line, const std::string& scope) {
  if (line.compare(0, scope.size(), scope) != 0) return false;
  std::size_t at = scope.size();
  const std::size_t digits = line.find_first_not_of("0123456789", at);
  if (digits == at || digits == std::string::npos || line.compare(digits, 2, ": ") != 0) return false;
  at = digits + 2;
  if (at + 81 >= line.size()) return false;
  const char tag = line[at];
  if ((tag != 'a' && tag != 'b') || line.compare(at, 80, std::string(80, tag)) != 0) return false;
  at += 80;
  return line[at] == ' ' && line.find_first_not_of("0123456789", at + 1) == std::string::npos;
}

}  // namespace

TEST(TraceThreads, ConcurrentLinesArriveWhole) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int savedStderr = dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ASSERT_GE(dup2(pipeEnds[1], STDERR_FILENO), 0);
  close(pipeEnds[1]);

  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
      received.append(buffer, static_cast<std::size_t>(got));
  });
  std::thread first(writeLines, 'a');
  std::thread second(writeLines, 'b');
  first.join();
  second.join();
  dup2(savedStderr, STDERR_FILENO);  // closes the last write end: the reader ends
  close(savedStderr);
  reader.join();
  close(pipeEnds[0]);

  const std::string scope = "{anonymous}::writeLines@";
  std::istringstream lines(received);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(isWholeLine(line, scope)) << line;
    ++count;
  }
  EXPECT_EQ(count, 2 * kLinesPerThread);
}

// A host's standard error may be a pipe whose reader has gone: a trace line
// must not end the host with SIGPIPE, nor leave the signal pending or held
// back for the thread afterwards.
TEST(TraceThreads, StandardErrorWithoutReaderDoesNotEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_DFL);
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) std::_Exit(2);
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDERR_FILENO);
        TRACE_MSG("nobody reads this");
        TRACE_MSG("nor this");
        sigset_t pending;
        sigset_t mask;
        sigpending(&pending);
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        const bool clean = sigismember(&pending, SIGPIPE) == 0 && sigismember(&mask, SIGPIPE) == 0;
        std::_Exit(clean ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}
