// quillmere-host, the try-it-yourself host: under Xvfb and a dummy JACK
// server it opens the plug-in with its editor, plays a file through it and
// writes the output.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "DummyJackServer.h"
#include "TestSupport.h"
#include "XTestHost.h"

extern char** environ;

namespace {

using namespace editortest;

TEST(QuillmereHostToolTest, PlaysAFileThroughThePluginWithItsEditorOpen) {
  std::string reason;
  if (!XServer::ensureRunning(reason)) GTEST_SKIP() << "no X server: " << reason;
  const testsupport::ScratchFolder scratch;
  const std::string& folder = scratch.path();
  testsupport::DummyJackServer jack(folder, 44100);
  ASSERT_TRUE(jack.waitUntilReady()) << readFile(folder + "/jackd.log");
  ASSERT_EQ(setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1), 0);
  writeImpulseWav(folder + "/in.wav", 44100, 10, 0.5);
  std::vector<std::string> words{QUILLMERE_HOST_TOOL, "--plugin", QUILLMERE_CPU_PLUGIN,      "--seconds",
                                 "1.5",               "--output", folder + "/out.wav", folder + "/in.wav"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = readFile(folder + "/out.wav");
  ASSERT_GT(output.size(), 44u);
  EXPECT_EQ(output.compare(0, 4, "RIFF"), 0);
  EXPECT_GT(output.size(), 44100u * 2 * 4 * 3 / 2) << "a second and a half of stereo float audio";
}

}  // namespace
