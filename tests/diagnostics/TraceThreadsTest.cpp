// Lines written at once from two threads reach standard error whole: each
// leaves in one write, so a reader of the pipe never sees them mixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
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

  const std::regex wholeLine("\\{anonymous\\}::writeLines@[0-9]+: (a{80}|b{80}) [0-9]+");
  std::istringstream lines(received);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(std::regex_match(line, wholeLine)) << line;
    ++count;
  }
  EXPECT_EQ(count, 2 * kLinesPerThread);
}
