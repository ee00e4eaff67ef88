// The opener's end as the host's process sees it: exit statuses and signals
// map to the documented codes, also in a host that ignores SIGCHLD (whose
// children the kernel reaps unwaited), and the host's disposition stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "platform/x11/ProcessLauncher.h"
#include "platform/x11/ShellOpen.h"

namespace {

using namespace editortest;

// Sets SIGCHLD's disposition for a scope, as a host would for its process.
class ScopedChildSignal {
 public:
  explicit ScopedChildSignal(void (*handler)(int), int flags = 0) {
    struct sigaction wanted {};
    wanted.sa_handler = handler;
    wanted.sa_flags = flags;
    sigaction(SIGCHLD, &wanted, &m_previous);
  }
  ~ScopedChildSignal() { sigaction(SIGCHLD, &m_previous, nullptr); }
  ScopedChildSignal(const ScopedChildSignal&) = delete;
  ScopedChildSignal& operator=(const ScopedChildSignal&) = delete;

 private:
  struct sigaction m_previous {};
};

void ignoreNothing(int) {}

enum class HostChildSignal { Default, Ignored, NoChildWait };

struct OpenerCase {
  const char* name;
  HostChildSignal host;
  const char* openerBody;
  int expectedCode;
};

class OpenerStatusTest : public ::testing::TestWithParam<OpenerCase> {
 protected:
  void SetUp() override {
    folder = scratch.path();
    path = std::make_unique<ScopedEnvironment>("PATH", pathWithFirst(folder).c_str());
  }
  std::unique_ptr<ScopedChildSignal> hostDisposition(HostChildSignal host) {
    if (host == HostChildSignal::Ignored) return std::make_unique<ScopedChildSignal>(SIG_IGN);
    if (host == HostChildSignal::NoChildWait) return std::make_unique<ScopedChildSignal>(ignoreNothing, SA_NOCLDWAIT);
    return nullptr;
  }
  testsupport::ScratchFolder scratch;
  std::string folder;
  std::unique_ptr<ScopedEnvironment> path;
};

TEST_P(OpenerStatusTest, MapsToTheDocumentedCode) {
  const OpenerCase& given = GetParam();
  writeScript(folder + "/xdg-open", given.openerBody);
  const auto disposition = hostDisposition(given.host);
  EXPECT_EQ(qmui::shellOpen("https://q.example/"), given.expectedCode);
  if (given.host == HostChildSignal::Ignored) {
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);  // the host's choice is kept
  }
}

const OpenerCase kOpenerCases[] = {
    {"SuccessInADefaultHost", HostChildSignal::Default, "exit 0\n", qmui::kShellOpenStarted},
    {"NoToolInADefaultHost", HostChildSignal::Default, "exit 3\n", 31},
    {"TerminatedInADefaultHost", HostChildSignal::Default, "kill -TERM $$\n", 1000 + SIGTERM},
    {"KilledInADefaultHost", HostChildSignal::Default, "kill -KILL $$\n", 1000 + SIGKILL},
    {"SuccessInAHostIgnoringChildren", HostChildSignal::Ignored, "exit 0\n", qmui::kShellOpenStarted},
    {"NoToolInAHostIgnoringChildren", HostChildSignal::Ignored, "exit 3\n", 31},
    {"NoFileInAHostIgnoringChildren", HostChildSignal::Ignored, "exit 2\n", 2},
    {"OtherStatusInAHostIgnoringChildren", HostChildSignal::Ignored, "exit 9\n", 1009},
    {"TerminatedInAHostIgnoringChildren", HostChildSignal::Ignored, "kill -TERM $$\n", 1000 + SIGTERM},
    {"NoToolInANoChildWaitHost", HostChildSignal::NoChildWait, "exit 3\n", 31},
};
INSTANTIATE_TEST_SUITE_P(Openers, OpenerStatusTest, ::testing::ValuesIn(kOpenerCases),
                         [](const auto& info) { return std::string(info.param.name); });

class OpenerStatusIgnoringHost : public OpenerStatusTest {};

TEST_F(OpenerStatusIgnoringHost, CapturedOutputAndStatusBothArrive) {
  writeScript(folder + "/chooser", "echo /chosen/file.wav\nexit 1\n");
  ScopedChildSignal ignored(SIG_IGN);
  const qmui::ProcessResult result = qmui::runProgram({"chooser"}, true);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);  // a cancel with output is still a cancel
  EXPECT_EQ(result.output, "/chosen/file.wav\n");
}

TEST_F(OpenerStatusIgnoringHost, MissingProgramIsAStartErrorAndNoDescriptorLeaks) {
  ScopedChildSignal ignored(SIG_IGN);
  const qmui::ProcessResult missing = qmui::runProgram({"no-such-opener-anywhere"}, false);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.spawnError, ENOENT);
  writeFile(folder + "/not-executable", "#!/bin/sh\n");
  chmod((folder + "/not-executable").c_str(), 0644);
  EXPECT_FALSE(qmui::runProgram({folder + "/not-executable"}, false).started);

  const int hostDescriptor = open("/dev/null", O_RDONLY);  // no close-on-exec, as hosts leave them
  ASSERT_GT(hostDescriptor, 2);
  writeScript(folder + "/lister", "ls /proc/$$/fd\n");
  const qmui::ProcessResult listed = qmui::runProgram({"lister"}, true);
  close(hostDescriptor);
  ASSERT_TRUE(listed.exited);
  EXPECT_EQ(("\n" + listed.output).find("\n" + std::to_string(hostDescriptor) + "\n"), std::string::npos)
      << listed.output;
}

}  // namespace
