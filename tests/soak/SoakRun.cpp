#include "SoakRun.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "SoakWatchdog.h"
#include "tools/host/PluginHost.h"
#include "tools/host/QuillmereChunk.h"

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSampleRate = 44100.0;
// Well beyond the latency (8192) and an engine block (4096): after this many
// frames past the end of a good load its engine is heard.
constexpr std::uint64_t kFramesToHearALoad = 4 * 16384;
constexpr std::int32_t kDryVol = 0, kWetVol = 1, kInVol = 2, kOutVol = 3;

std::uint64_t residentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

std::string makeScratchFolder() {
  char pattern[] = "/tmp/quillmere-soak-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a scratch folder");
  return pattern;
}

// A plain top-level window as the editor's parent, as a host provides one.
class ParentWindow {
 public:
  ParentWindow() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, window);
    XFlush(display);
  }
  ~ParentWindow() {
    if (!display) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  bool usable() const { return display != nullptr; }
  void* handle() const { return reinterpret_cast<void*>(window); }
  void drain() {
    while (display && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }

 private:
  Display* display = nullptr;
  Window window = 0;
};

class SoakSession {
 public:
  SoakSession(const SoakOptions& options, SoakFigures& figures)
      : options(options), figures(figures), random(options.seed) {}

  void run();

 private:
  void renderAudio();
  void automate(int thread, std::uint64_t seed);
  void driveUserInterface();
  void loadFixture(int fixtureIndex);
  int nextFixture();
  void idleEditorFor(std::chrono::milliseconds time);
  void destroyAtRandomMoment();
  std::uint32_t pickBlockSize(std::mt19937_64& generator) const;

  const SoakOptions& options;
  SoakFigures& figures;
  std::mt19937_64 random;
  std::vector<ImpulseFixture> fixtures;
  std::unique_ptr<StreamVerifier> verifier;
  quillmere::PluginHost host;
  Watchdog watchdog;
  std::atomic<std::uint32_t> loadsStarted{0};
  std::atomic<std::uint32_t> loadsCompleted{0};
  std::atomic<bool> audioDone{false};
  std::atomic<bool> stopAutomation{false};
  std::atomic<std::uint64_t> framesRendered{0};
  std::atomic<std::uint64_t> automationCalls{0};
  std::unique_ptr<ParentWindow> parent;
  std::uint32_t loadCount = 0;
  std::uint32_t badRotation = 0;
};

std::uint32_t SoakSession::pickBlockSize(std::mt19937_64& generator) const {
  const int kind = std::uniform_int_distribution<int>(0, 9)(generator);
  if (kind == 0)  // above the rings: the effect must cut it into pieces
    return std::uniform_int_distribution<std::uint32_t>(options.maxBlock + 1, options.aboveRingBlock)(generator);
  if (kind < 5)  // small blocks as often as large ones
    return static_cast<std::uint32_t>(std::exp(std::uniform_real_distribution<double>(
        0.0, std::log(static_cast<double>(options.maxBlock) + 0.999))(generator)));
  return std::uniform_int_distribution<std::uint32_t>(1, options.maxBlock)(generator);
}

void SoakSession::renderAudio() {
  std::mt19937_64 generator(options.seed * 31 + 7);
  const auto totalFrames = static_cast<std::uint64_t>(options.audioSeconds * kSampleRate);
  std::vector<float> inLeft(options.aboveRingBlock), inRight(options.aboveRingBlock);
  std::vector<float> outLeft(options.aboveRingBlock), outRight(options.aboveRingBlock);
  const Clock::time_point begin = Clock::now();
  std::uint64_t position = 0;
  // The first load (always a good file) may end after the asked-for audio on
  // a busy machine: the audio goes on until that load had time to be heard.
  std::uint64_t firstLoadHeardAt = 0;
  while (position < totalFrames || firstLoadHeardAt == 0 || position < firstLoadHeardAt) {
    if (firstLoadHeardAt == 0 && loadsCompleted.load() > 0) firstLoadHeardAt = position + kFramesToHearALoad;
    const std::uint64_t left = position < totalFrames ? totalFrames - position : options.aboveRingBlock;
    const std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(pickBlockSize(generator), left));
    const bool inPlace = generator() & 1;
    for (std::uint32_t t = 0; t < frames; ++t) {
      inLeft[t] = inputSample(position + t, 0);
      inRight[t] = inputSample(position + t, 1);
    }
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {inPlace ? inLeft.data() : outLeft.data(), inPlace ? inRight.data() : outRight.data()};
    CallRecord call;
    call.start = position;
    call.frames = frames;
    call.loadsCompletedAtStart = loadsCompleted.load();
    watchdog.enter(Watchdog::kAudio, "processReplacing of " + std::to_string(frames) + " frames at " +
                                         std::to_string(position));
    host.processReplacing(inputs, outputs, static_cast<VstInt32>(frames));
    watchdog.leave(Watchdog::kAudio);
    call.loadsStartedAtEnd = loadsStarted.load();
    verifier->addCall(call, outputs[0], outputs[1]);
    position += frames;
    framesRendered.store(position);
    ++figures.calls;
    figures.largestBlock = std::max(figures.largestBlock, frames);
    if (options.speed > 0.0) {
      const auto due = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                   static_cast<double>(position) / (kSampleRate * options.speed)));
      std::this_thread::sleep_until(due);
    }
  }
  figures.frames = position;
}

// Two threads move the levels the way host automation does, each from the
// sets the verifier knows, and throw in indices the effect must ignore.
void SoakSession::automate(int thread, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  const LevelSets levels;
  const Watchdog::Slot slot = thread == 0 ? Watchdog::kAutomationA : Watchdog::kAutomationB;
  while (!stopAutomation.load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(200, 3000)(generator)));
    watchdog.enter(slot, "setParameter");
    const int action = std::uniform_int_distribution<int>(0, 9)(generator);
    auto pick = [&generator](const std::vector<float>& set) {
      return set[std::uniform_int_distribution<std::size_t>(0, set.size() - 1)(generator)];
    };
    if (action == 0) {
      static const VstInt32 outside[] = {-1, 4, 1000, INT32_MIN, INT32_MAX};
      host.setParameter(outside[generator() % 5], std::numeric_limits<float>::quiet_NaN());
      host.getParameter(outside[generator() % 5]);
    } else if (action == 1) {
      host.setParameter(kInVol, 1.0f);  // traffic on the input level, which stays 1
    } else if (thread == 0) {
      host.setParameter(kDryVol, pick(levels.dry));
    } else {
      host.setParameter(action % 2 ? kWetVol : kOutVol, action % 2 ? pick(levels.wet) : pick(levels.output));
    }
    host.getParameter(static_cast<VstInt32>(generator() % 4));
    watchdog.leave(slot);
    automationCalls.fetch_add(1);
  }
}

// Good files alternate with missing, three-channel and malformed ones.
int SoakSession::nextFixture() {
  std::vector<int> good, missing, threeChannels, malformed;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const std::string& name = fixtures[i].name;
    auto& list = fixtures[i].loads ? good : name == "missing.wav" ? missing : name == "three-channels.wav" ? threeChannels : malformed;
    list.push_back(static_cast<int>(i));
  }
  if (loadCount % 2 == 0) return good[random() % good.size()];
  switch (badRotation++ % 3) {
    case 0:
      return missing.front();
    case 1:
      return threeChannels.front();
    default:
      return malformed[random() % malformed.size()];
  }
}

void SoakSession::loadFixture(int fixtureIndex) {
  const ImpulseFixture& fixture = fixtures[static_cast<std::size_t>(fixtureIndex)];
  quillmere::QuillmereChunkFields fields;
  fields.impulseResponsePath = fixture.path;
  fields.deviceIndex = 0;
  std::vector<char> chunk;
  std::string error;
  // The live levels go back in unchanged: they are automation values.
  if (!quillmere::buildQuillmereChunk(host.getChunk(), fields, chunk, error))
    throw std::runtime_error("cannot build a chunk: " + error);
  const std::uint32_t number = ++loadCount;
  verifier->addLoad(number, fixtureIndex);
  loadsStarted.store(number);
  watchdog.enter(Watchdog::kInterface, "setChunk loading " + fixture.name);
  host.setChunk(chunk);
  watchdog.leave(Watchdog::kInterface);
  loadsCompleted.store(number);
  ++(fixture.loads ? figures.goodLoads : figures.badLoads);
  if (number % 16 == 0) host.clearAutomationLog();
}

// Waits for the next load while idling an open editor as hosts do (every
// 40 ms). Paced runs wait wall time; a run as fast as possible waits for the
// same stretch of rendered audio instead.
void SoakSession::idleEditorFor(std::chrono::milliseconds time) {
  const Clock::time_point end = Clock::now() + time;
  const std::uint64_t framesDue =
      framesRendered.load() + static_cast<std::uint64_t>(static_cast<double>(time.count()) * kSampleRate / 1000.0);
  Clock::time_point nextIdle = Clock::now();
  while (Clock::now() < end && !audioDone.load()) {
    if (options.speed == 0.0 && framesRendered.load() >= framesDue) return;
    if (Clock::now() >= nextIdle) {
      nextIdle += std::chrono::milliseconds(40);
      if (host.editorIsOpen()) {
        watchdog.enter(Watchdog::kInterface, "effEditIdle");
        host.idleEditor();
        watchdog.leave(Watchdog::kInterface);
      }
      if (parent) parent->drain();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SoakSession::driveUserInterface() {
  const auto totalFrames = static_cast<std::uint64_t>(options.audioSeconds * kSampleRate);
  bool warmedUp = false;
  while (!audioDone.load()) {
    const int gap = std::uniform_int_distribution<int>(options.minLoadGapMs, options.maxLoadGapMs)(random);
    idleEditorFor(std::chrono::milliseconds(gap));
    if (audioDone.load()) break;
    if (parent && host.hasEditor() && random() % 4 == 0) {
      watchdog.enter(Watchdog::kInterface, host.editorIsOpen() ? "effEditClose" : "effEditOpen");
      if (host.editorIsOpen()) {
        host.closeEditor();
      } else if (host.openEditor(parent->handle())) {
        ++figures.editorOpenings;
      }
      watchdog.leave(Watchdog::kInterface);
    }
    loadFixture(nextFixture());
    const std::uint64_t rss = residentKiB("VmRSS");
    if (!warmedUp && framesRendered.load() > totalFrames / 4) {
      warmedUp = true;
      figures.rssAfterWarmUpKiB = rss;
    }
    if (warmedUp) figures.largestRssAfterWarmUpKiB = std::max(figures.largestRssAfterWarmUpKiB, rss);
  }
}

// The host stops audio and automation first, as hosts do; the moment of the
// destruction relative to the worker is random: right after a last load, with
// the editor open, or at once while the worker may still compute a block.
void SoakSession::destroyAtRandomMoment() {
  switch (random() % 3) {
    case 0:
      figures.destruction = "right after a last load";
      loadFixture(nextFixture());
      break;
    case 1:
      figures.destruction = "with the editor open";
      if (parent && host.hasEditor() && !host.editorIsOpen()) host.openEditor(parent->handle());
      break;
    default:
      figures.destruction = "at once after the last audio block";
      break;
  }
  watchdog.enter(Watchdog::kInterface, "destroying the plug-in (" + figures.destruction + ")");
  host.unload();
  watchdog.leave(Watchdog::kInterface);
}

void SoakSession::run() {
  const std::string folder = makeScratchFolder();
  fixtures = makeFixtures(folder);
  verifier = std::make_unique<StreamVerifier>(fixtures, LevelSets{});
  if (options.editor && std::getenv("DISPLAY")) {
    parent = std::make_unique<ParentWindow>();
    if (!parent->usable()) parent.reset();
  }
  if (host.load(options.pluginPath) != quillmere::PluginHost::LoadResult::Loaded)
    throw std::runtime_error(host.errorText());
  host.setSampleRate(static_cast<float>(kSampleRate));
  host.setBlockSize(static_cast<VstInt32>(options.aboveRingBlock));
  host.startProcessing();

  const Clock::time_point begin = Clock::now();
  watchdog.start(options.watchdogSeconds);
  std::thread verifierThread([this] { verifier->run(); });
  std::thread audio([this] {
    renderAudio();
    audioDone.store(true);
  });
  std::thread automationA([this] { automate(0, options.seed * 101); });
  std::thread automationB([this] { automate(1, options.seed * 103); });
  driveUserInterface();
  audio.join();
  stopAutomation.store(true);
  automationA.join();
  automationB.join();
  destroyAtRandomMoment();
  verifier->finish();
  watchdog.enter(Watchdog::kInterface, "waiting for the verifier");
  verifierThread.join();
  watchdog.leave(Watchdog::kInterface);
  watchdog.stop();
  figures.wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  figures.automationCalls = automationCalls.load();
  figures.peakRssKiB = residentKiB("VmHWM");
  figures.verifier = verifier->figures();
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace

SoakFigures runSoak(const SoakOptions& options) {
  SoakFigures figures;
  SoakSession session(options, figures);
  session.run();
  return figures;
}

}  // namespace soak
