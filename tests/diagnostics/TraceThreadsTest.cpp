// Lines written at once from two threads reach standard error whole: each
// leaves in one write, so a reader of the pipe never sees them mixed.
#include <gtest/gtest.h>
#include <unistd.h>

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
