// The instance on the threads an LV2 host uses at once: the audio thread
// runs it and sends patch:Set, the host's worker thread loads, and another
// thread saves its state meanwhile. Every save names a response that was
// set, the audio thread hears each load reported, and a saved state
// restores in a new instance. (A ThreadSanitizer run checks the rest.)
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Lv2SignalFiles.h"
#include "Lv2TestHost.h"
#include "Patience.h"
#include "ScratchFolder.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Lv2Threads, LoadsOnTheWorkerWhileAudioRunsAndTheStateIsSaved) {
  testsupport::ScratchFolder scratch;
  const std::string responses[] = {scratch.file("a.wav"), scratch.file("b.wav")};
  ASSERT_TRUE(writeChannels(responses[0], {decayingChannel(3000, 1), decayingChannel(3000, 2)}));
  ASSERT_TRUE(writeChannels(responses[1], {decayingChannel(5000, 3), decayingChannel(5000, 4)}));
  Lv2HostOffer offer;
  offer.workerThread = true;
  Lv2TestHost host(QUILLMERE_LV2_BUNDLES);
  ASSERT_TRUE(host.instantiate(48000.0, 256, offer));
  host.activate();

  constexpr std::size_t kLoads = 6;
  std::atomic<bool> saving{true};
  std::atomic<std::size_t> reported{0};
  std::thread audio([&] {
    // Each response is set once the previous one is reported, for as long
    // as the other thread saves and at least kLoads times.
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
    while ((saving.load() || reported.load() < kLoads) && std::chrono::steady_clock::now() < deadline) {
      if (host.reportedPaths().size() == sent) host.sendImpulseResponse(responses[sent++ % 2]);
      host.run(256);
      reported.store(host.reportedPaths().size());
    }
  });
  int saves = 0;
  for (; saves < 30 || reported.load() < kLoads; ++saves) {
    const std::string dir = scratch.file("save" + std::to_string(saves));
    ASSERT_TRUE(host.saveState(dir));
    const std::string state = readText(dir + "/state.ttl");
    const bool namesNone = state.find("impulseResponse") == std::string::npos;
    EXPECT_TRUE(namesNone || state.find("a.wav") != std::string::npos || state.find("b.wav") != std::string::npos)
        << state;
    if (saves > 1000) break;
  }
  saving.store(false);
  audio.join();
  ASSERT_GE(host.reportedPaths().size(), kLoads);
  for (std::size_t load = 0; load < kLoads; ++load) EXPECT_EQ(host.reportedPaths()[load], responses[load % 2]);

  Lv2TestHost restored(QUILLMERE_LV2_BUNDLES);
  ASSERT_TRUE(restored.instantiate(48000.0, 256));
  restored.activate();
  ASSERT_TRUE(restored.restoreState(scratch.file("save" + std::to_string(saves - 1)) + "/state.ttl"));
  restored.run(0);
  ASSERT_EQ(restored.reportedPaths().size(), 1u);
  // The host linked the response into the saved folder.
  const std::filesystem::path named = restored.reportedPaths()[0];
  EXPECT_TRUE(std::filesystem::equivalent(named, responses[0]) || std::filesystem::equivalent(named, responses[1]))
      << named;
}

}  // namespace
