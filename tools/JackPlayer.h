// Plays a sound file through a plug-in in real time as a JACK client: two
// output ports connected to the system's playback ports, the transport
// (play, pause, loop) and an optional recording of what the plug-in gave.
//
// Thread contract: open, start, stop, drainRecording and the transport
// setters run on the host's main thread. JACK's process thread runs the
// audio callback: it reads the preloaded input, calls the plug-in's
// processReplacing and writes the recording into a lock-free ring; it takes
// no lock and never allocates. The transport, the played-frame count and the
// server-gone flag are atomics shared by both.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/host/PluginHost.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace quillmere {

class JackPlayer {
 public:
  static constexpr int kChannels = 2;

  JackPlayer(PluginHost& host, const AudioData& input);
  ~JackPlayer();
  JackPlayer(const JackPlayer&) = delete;
  JackPlayer& operator=(const JackPlayer&) = delete;

  // Connects to the running JACK server (never starts one); false with a
  // message when none runs.
  bool open(const std::string& clientName, std::string& error);
  int sampleRate() const { return rate; }
  int bufferSize() const { return frames; }
  // Starts the plug-in and the client, connects the outputs. `record`
  // keeps what the plug-in gave for drainRecording.
  bool start(bool record, std::string& error);
  void stop();

  void setPlaying(bool playing) { playingFlag.store(playing); }
  bool isPlaying() const { return playingFlag.load(); }
  void setLooping(bool looping) { loopingFlag.store(looping); }
  // Frames the plug-in has played since start.
  std::uint64_t playedFrames() const { return played.load(); }
  bool serverGone() const { return shutDown.load(); }
  // Moves what the callback recorded into `recording`; true if the ring
  // ever overflowed (frames lost).
  bool drainRecording(AudioData& recording);

 private:
  static int processCallback(std::uint32_t frames, void* self);
  static void shutdownCallback(void* self);
  void process(std::uint32_t frames);
  void fillInput(std::uint32_t frames);
  void connectOutputs();

  PluginHost& host;
  const AudioData& input;
  jack_client_t* client = nullptr;
  jack_port_t* ports[kChannels] = {};
  struct RecordingRing;  // JACK's ring buffer, whose type cannot be declared ahead
  RecordingRing* ring = nullptr;
  int rate = 0;
  int frames = 0;
  std::vector<float> inputBlocks[kChannels];
  float* inputPointers[kChannels] = {};
  std::size_t position = 0;  // the callback's own
  bool started = false;
  std::atomic<bool> playingFlag{true};
  std::atomic<bool> loopingFlag{false};
  std::atomic<bool> overflowed{false};
  std::atomic<bool> shutDown{false};
  std::atomic<std::uint64_t> played{0};
};

}  // namespace quillmere
