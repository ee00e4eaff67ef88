// Each long step of a load works in pieces and asks its cancellation token
// between them: cancelled at any of its checks, the step stops there (at
// most a step boundary's check later) and answers "cancelled", and leaves
// nothing half made: no convolver, no new diagnostic copy. The token
// counts its checks and cancels itself at a chosen one, so the stop point
// is exact without a second thread or any timing.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "irLib/CancellationToken.h"
#include "irLib/DiagnosticCopy.h"
#include "irLib/HeadConvolver.h"
#include "irLib/ImpulseResponseFile.h"
#include "irLib/MultichannelConvolver.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DeferredRelease.h"
#include "irLib/InputHistory.h"
#include "irLib/RateConversion.h"
#include "irLib/ResponseBuilder.h"
#include "irLib/ResponseOverview.h"
#include "irLib/ResponsePreview.h"
#include "irLib/ResponseLimits.h"
#include "irLib/ResponseLoading.h"
#include "irLib/RetiredMemory.h"
#include "irLib/ShapingMailbox.h"

namespace {

using IRLib::CancellationToken;

// Checks a step may make after the cancelling one: the step's own return
// and the boundary check of the step around it.
constexpr std::uint64_t kChecksAfterCancel = 2;

// Long enough for many pieces of every step (a few MB each).
constexpr std::size_t kLongFrames = 3000000;

std::vector<float> decay(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t t = 0; t < frames; ++t)
    samples[t] = 0.5f * std::exp(-static_cast<float>(t) * 2e-6f) * (t % 2 ? 1.0f : -1.0f);
  return samples;
}

void writeMono(const std::string& path, int format, std::size_t frames) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const std::vector<float> samples = decay(frames);
  ASSERT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
  sf_close(file);
}

std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

IRLib::WavData small() {
  IRLib::WavData data;
  data.samples = {0.25f, -0.25f};
  return data;
}

class CacheHome {
 public:
  explicit CacheHome(const std::string& value) {
    const char* current = std::getenv("XDG_CACHE_HOME");
    saved = current != nullptr ? current : "";
    ::setenv("XDG_CACHE_HOME", value.c_str(), 1);
  }
  ~CacheHome() { ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); }
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;

 private:
  std::string saved;
};

// One long step: runs it with `token`; empty when it completed, else its
// reason, `stopped` when cancelled (the functions that answer a bool say
// no more). `leftNothing` says whether a stopped run left nothing behind;
// a step that `handsOver` gives what it made to the releasing thread
// instead of freeing it before it answers.
struct LongStep {
  std::string name;
  std::function<std::string(const CancellationToken&)> run;
  std::function<bool()> leftNothing;
  std::string stopped = "cancelled";
  bool handsOver = false;
};

class LoadCancellation : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    IRLib::ResponseBuilder::selectDevice(0);
    previousCopy = IRLib::diagnosticCopyPath();
    ASSERT_TRUE(IRLib::writeDiagnosticCopy(small()));
    copyBefore = readBytes(previousCopy);
  }

  LongStep step(const std::string& name) {
    if (name == "Wav16Read" || name == "WavFloatRead" || name == "FlacRead") {
      const int format = name == "Wav16Read"      ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                         : name == "WavFloatRead" ? SF_FORMAT_WAV | SF_FORMAT_FLOAT
                                                  : SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
      // FLAC's pieces are frames of the library's reads, far smaller.
      const std::string path = folder.file(name + (name == "FlacRead" ? ".flac" : ".wav"));
      writeMono(path, format, name == "FlacRead" ? kLongFrames / 4 : kLongFrames);
      return LongStep{name, [this, path](const CancellationToken& token) {
                        std::string reason;
                        read = IRLib::WavData{};
                        IRLib::readImpulseResponseFile(path.c_str(), IRLib::SoundHeaderCheck(), read, reason, &token);
                        return reason;
                      },
                      [this] { return read.samples.empty(); }};
    }
    // The whole-array passes between the reader's steps.
    if (name == "MagnitudeSum" || name == "ChannelSplit") {
      long_.samples = decay(kLongFrames);
      long_.channels = 2;
      if (name == "MagnitudeSum") {
        return LongStep{name,
                        [this](const CancellationToken& token) {
                          return IRLib::magnitudeRefusal(long_.samples, 2, &token);
                        },
                        [] { return true; }};
      }
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        split = IRLib::deinterleave(long_, &token);
                        return split.empty() ? std::string("cancelled") : std::string();
                      },
                      [this] { return split.empty(); }};
    }
    if (name == "SourceResponse") {
      const std::string path = folder.file("source.wav");
      writeMono(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames);
      return LongStep{name, [this, path](const CancellationToken& token) {
                        std::string reason;
                        source = IRLib::SourceResponse{};
                        IRLib::readSourceResponse(path.c_str(), IRLib::activeDeviceLimits(), 0, source, reason, &token);
                        return reason;
                      },
                      [this] { return source.channels.empty(); }};
    }
    if (name == "DiagnosticCopy") {
      long_.samples = decay(kLongFrames);
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        return IRLib::writeDiagnosticCopy(long_, &token) ? std::string() : std::string("not written");
                      },
                      [this] { return readBytes(previousCopy) == copyBefore && onlyTheCopyIsCached(); },
                      "not written"};
    }
    if (name == "TailOnDevice") {
      paths = {decay(kLongFrames / 2), decay(kLongFrames / 2)};
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        convolver = std::make_unique<IRLib::MultichannelConvolver>();
                        return convolver->setImpulseResponses(paths, &token) ? std::string() : std::string("not prepared");
                      },
                      [this] { return convolver->channelCount() == 0; }, "not prepared", true};
    }
    // The passes between the device step's pieces: what a signal hears
    // (Listen's copy), the input history, the editor's overview, the rate
    // conversion's output.
    if (name == "PreviewCopy") {
      paths = {decay(kLongFrames), decay(kLongFrames)};
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        preview = IRLib::PreviewBuffer::fromResponse(paths, nullptr, &token);
                        return preview ? std::string() : std::string("cancelled");
                      },
                      [this] { return preview == nullptr; }, "cancelled", true};
    }
    if (name == "InputHistory") {
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        history = std::make_unique<IRLib::InputHistory>(kLongFrames / IRLib::partitionLength, &token);
                        return history->complete() ? std::string() : std::string("cancelled");
                      },
                      [this] { return !history->complete(); }};
    }
    if (name == "Overview") {
      source.channels = {decay(kLongFrames)};
      source.sampleRate = 44100;
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        overview = IRLib::ResponseOverview::measured("long.wav", source, &token);
                        return overview ? std::string() : std::string("cancelled");
                      },
                      [this] { return overview == nullptr; }};
    }
    if (name == "RateConversion") {
      paths = {decay(kLongFrames / 4)};
      return LongStep{name,
                      [this](const CancellationToken& token) {
                        converted.clear();
                        return IRLib::convertRate(paths.front(), 44100, 48000, converted, &token)
                                   ? std::string()
                                   : std::string("cancelled");
                      },
                      [] { return true; }};
    }
    // The whole load at another rate with the zero-latency head: every step
    // in turn, the head's preparation among them.
    const std::string path = folder.file("load.wav");
    writeMono(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames / 4);
    return LongStep{name,
                    [this, path](const CancellationToken& token) {
                      prepared = IRLib::PreparedResponse{};
                      return IRLib::ResponseBuilder(0, wetControls)
                          .load(path, 0, IRLib::LatencyMode::zero, 48000, IRLib::ShapingSettings{}, prepared, &token);
                    },
                    [this] { return prepared.record.source == nullptr; }};
  }

  bool onlyTheCopyIsCached() const {
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(previousCopy).parent_path())) {
      (void)entry;
      ++entries;
    }
    return entries == 1;
  }

  enginetest::TempFolder folder;
  CacheHome cache{folder.file("cache")};
  std::string previousCopy;
  std::string copyBefore;
  IRLib::WavData read;
  IRLib::WavData long_;
  std::vector<std::vector<float>> split;
  IRLib::SourceResponse source;
  std::vector<std::vector<float>> paths;
  std::unique_ptr<IRLib::MultichannelConvolver> convolver;
  std::unique_ptr<IRLib::PreviewBuffer> preview;
  std::unique_ptr<IRLib::InputHistory> history;
  std::shared_ptr<const IRLib::ResponseOverview> overview;
  std::vector<float> converted;
  const IRLib::ShapingMailbox wetControls;  // outlives `prepared`
  IRLib::PreparedResponse prepared;
};

TEST_P(LoadCancellation, AStepCancelledBetweenTwoOfItsPiecesStopsThere) {
  const LongStep longStep = step(GetParam());
  CancellationToken untouched;
  ASSERT_EQ(longStep.run(untouched), "");
  const std::uint64_t checks = untouched.checkCount();
  ASSERT_GE(checks, 6u) << "the step is not cut into pieces";
  // The first piece boundary, the middle one and one of the last: the
  // channels' threads check side by side, and their count varies by one
  // from run to run.
  for (const std::uint64_t at : {std::uint64_t{1}, checks / 2, checks - 2}) {
    SCOPED_TRACE("cancelled at check " + std::to_string(at) + " of " + std::to_string(checks));
    // The copy a completed run replaced comes back.
    ASSERT_TRUE(IRLib::writeDiagnosticCopy(small()));
    CancellationToken token;
    token.cancelAtCheck(at);
    const std::uint64_t handedOverBefore = IRLib::DeferredRelease::shared().takenCount();
    const std::string reason = longStep.run(token);
    EXPECT_EQ(reason, longStep.stopped);
    EXPECT_LE(token.checkCount(), at + kChecksAfterCancel) << "pieces went on after the cancellation";
    EXPECT_TRUE(longStep.leftNothing()) << "a stopped step left something behind";
    if (longStep.handsOver) {
      EXPECT_GT(IRLib::DeferredRelease::shared().takenCount(), handedOverBefore)
          << "the stopped step freed what it made before it answered";
    }
  }
}

// A stopped load answers before it frees what it made: the arrays go to the
// bin its requester frees once it has left the engine. The bin takes
// nothing a completed load keeps: its response and source samples.
TEST(LoadCancellationRetirement, ABinTakesOnlyWhatAStoppedLoadMade) {
  enginetest::TempFolder folder;
  const CacheHome cache{folder.file("cache")};
  const std::string path = folder.file("load.wav");
  writeMono(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames / 4);
  IRLib::ResponseBuilder::selectDevice(0);
  const IRLib::ShapingMailbox wetControls;
  const IRLib::ResponseBuilder builder(0, wetControls);
  CancellationToken untouched;
  IRLib::RetiredMemory keptByACompletedLoad;
  IRLib::PreparedResponse completed;
  // Spectra an earlier test's engines still hold would be shared, not made.
  IRLib::DeferredRelease::shared().waitUntilIdle();
  ASSERT_EQ(builder.load(path, 0, IRLib::LatencyMode::zero, 48000, IRLib::ShapingSettings{}, completed, &untouched,
                         &keptByACompletedLoad),
            "");
  ASSERT_NE(completed.record.source, nullptr);
  EXPECT_EQ(completed.record.source->channels.size(), 1u);
  EXPECT_EQ(completed.record.source->channels.front().size(), kLongFrames / 4);
  EXPECT_EQ(completed.convolver->channelCount(), 2u);
  const std::uint64_t checks = untouched.checkCount();
  // Loads while this one plays would share what it made and so check less
  // often: each load below starts from the same state as this one did.
  completed = IRLib::PreparedResponse{};
  // One of the last checks: the channels' threads check side by side, and
  // their count varies by one from run to run.
  for (const std::uint64_t at : {std::uint64_t{2}, checks / 2, checks - 2}) {
    SCOPED_TRACE("cancelled at check " + std::to_string(at) + " of " + std::to_string(checks));
    // Nor while what the stopped one before made waits to be freed.
    IRLib::DeferredRelease::shared().waitUntilIdle();
    CancellationToken token;
    token.cancelAtCheck(at);
    IRLib::RetiredMemory bin;
    IRLib::PreparedResponse stopped;
    EXPECT_EQ(builder.load(path, 0, IRLib::LatencyMode::zero, 48000, IRLib::ShapingSettings{}, stopped, &token, &bin),
              "cancelled");
    EXPECT_FALSE(bin.empty()) << "the stopped load freed its arrays before it answered";
    EXPECT_EQ(stopped.record.source, nullptr);
  }
}

// A destroyed engine's response is freed on the releasing thread, after the
// destructor returned: its device memory comes back once that thread is idle.
TEST(LoadCancellationRetirement, ADestroyedEngineLeavesItsResponseToTheReleasingThread) {
  enginetest::TempFolder folder;
  const CacheHome cache{folder.file("cache")};
  const std::string path = folder.file("load.wav");
  writeMono(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kLongFrames / 4);
  IRLib::DeferredRelease& release = IRLib::DeferredRelease::shared();
  release.waitUntilIdle();
  const std::size_t before = hostgpu::deviceAllocationCount();
  auto engine = std::make_unique<IRLib::CConvolverThread>();
  ASSERT_TRUE(engine->start());
  ASSERT_TRUE(engine->requestLoad(path, 0, IRLib::LatencyMode::zero));
  ASSERT_GT(hostgpu::deviceAllocationCount(), before);
  const std::uint64_t handedOver = release.takenCount();
  engine.reset();
  EXPECT_GT(release.takenCount(), handedOver) << "the destructor freed the response itself";
  release.waitUntilIdle();
  EXPECT_EQ(hostgpu::deviceAllocationCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, LoadCancellation,
                         ::testing::Values("Wav16Read", "WavFloatRead", "FlacRead", "MagnitudeSum", "ChannelSplit",
                                           "SourceResponse", "DiagnosticCopy", "TailOnDevice", "PreviewCopy",
                                           "InputHistory", "Overview", "RateConversion", "WholeZeroLatencyLoad"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
