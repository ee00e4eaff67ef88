#include "tools/JackPlayer.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillmere {
namespace {

constexpr double kRecordingRingSeconds = 8.0;
constexpr const char* kPortNames[JackPlayer::kChannels] = {"out_left", "out_right"};

// libjack's own complaints (no server socket and the like) would read as
// the plug-in's; the player says what went wrong in its own words.
void ignoreJackMessage(const char*) {}

}  // namespace

struct JackPlayer::RecordingRing {
  jack_ringbuffer_t* buffer;
};

JackPlayer::JackPlayer(PluginHost& host, const AudioData& input) : host(host), input(input) {}

JackPlayer::~JackPlayer() {
  stop();
  if (client) jack_client_close(client);
  if (ring) jack_ringbuffer_free(ring->buffer);
  delete ring;
}

bool JackPlayer::open(const std::string& clientName, std::string& error) {
  jack_set_error_function(ignoreJackMessage);
  jack_set_info_function(ignoreJackMessage);
  jack_status_t status{};
  client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client) {
    // JACK's status bits say more than either text, for a bug report.
    char bits[32];
    std::snprintf(bits, sizeof bits, " (JACK status 0x%x)", static_cast<unsigned>(status));
    error = std::string((status & JackServerFailed) || (status & JackFailure)
                            ? "no JACK server is running: start one (jackd, qjackctl, or PipeWire's JACK) and try again"
                            : "the JACK server refused the client") +
            bits;
    return false;
  }
  rate = static_cast<int>(jack_get_sample_rate(client));
  frames = static_cast<int>(jack_get_buffer_size(client));
  for (int channel = 0; channel < kChannels; ++channel) {
    ports[channel] = jack_port_register(client, kPortNames[channel], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!ports[channel]) {
      error = "cannot register the JACK output ports";
      return false;
    }
    inputBlocks[channel].assign(static_cast<std::size_t>(frames), 0.0f);
    inputPointers[channel] = inputBlocks[channel].data();
  }
  jack_set_process_callback(client, &JackPlayer::processCallback, this);
  jack_on_shutdown(client, &JackPlayer::shutdownCallback, this);
  return true;
}

bool JackPlayer::start(bool record, std::string& error) {
  if (record) {
    const auto bytes = static_cast<std::size_t>(kRecordingRingSeconds * rate) * kChannels * sizeof(float);
    jack_ringbuffer_t* buffer = jack_ringbuffer_create(bytes);
    if (!buffer) {
      error = "no memory for the recording";
      return false;
    }
    jack_ringbuffer_mlock(buffer);
    ring = new RecordingRing{buffer};
  }
  host.setSampleRate(static_cast<float>(rate));
  host.setBlockSize(frames);
  host.startProcessing();
  if (jack_activate(client) != 0) {
    host.stopProcessing();
    error = "the JACK server did not start the client";
    return false;
  }
  started = true;
  connectOutputs();
  return true;
}

void JackPlayer::connectOutputs() {
  const char** playback = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
  if (!playback) return;
  for (int channel = 0; channel < kChannels && playback[channel]; ++channel)
    jack_connect(client, jack_port_name(ports[channel]), playback[channel]);
  jack_free(playback);
}

void JackPlayer::stop() {
  if (!started) return;
  if (!shutDown.load()) jack_deactivate(client);
  host.stopProcessing();
  started = false;
}

int JackPlayer::processCallback(std::uint32_t frames, void* self) {
  static_cast<JackPlayer*>(self)->process(frames);
  return 0;
}

void JackPlayer::shutdownCallback(void* self) { static_cast<JackPlayer*>(self)->shutDown.store(true); }

void JackPlayer::fillInput(std::uint32_t count) {
  const std::size_t length = input.frames();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (position >= length && loopingFlag.load(std::memory_order_relaxed) && length > 0) position = 0;
    for (int channel = 0; channel < kChannels; ++channel) {
      const std::size_t source = static_cast<std::size_t>(std::min(channel, std::max(input.channels - 1, 0)));
      inputBlocks[channel][i] = position < length ? input.samples[source][position] : 0.0f;
    }
    ++position;
  }
}

void JackPlayer::process(std::uint32_t count) {
  float* outputs[kChannels];
  for (int channel = 0; channel < kChannels; ++channel)
    outputs[channel] = static_cast<float*>(jack_port_get_buffer(ports[channel], count));
  // A server that grew its buffer past what was prepared gets silence.
  if (!playingFlag.load(std::memory_order_relaxed) || count > static_cast<std::uint32_t>(frames)) {
    for (float* output : outputs) std::memset(output, 0, count * sizeof(float));
    return;
  }
  fillInput(count);
  host.processReplacing(inputPointers, outputs, static_cast<VstInt32>(count));
  played.fetch_add(count, std::memory_order_relaxed);
  if (!ring) return;
  if (jack_ringbuffer_write_space(ring->buffer) < count * kChannels * sizeof(float)) {
    overflowed.store(true, std::memory_order_relaxed);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i)
    for (float* output : outputs) jack_ringbuffer_write(ring->buffer, reinterpret_cast<const char*>(&output[i]), sizeof(float));
}

bool JackPlayer::drainRecording(AudioData& recording) {
  if (!ring) return false;
  recording.channels = kChannels;
  recording.sampleRate = rate;
  recording.samples.resize(kChannels);
  float frame[kChannels];
  while (jack_ringbuffer_read_space(ring->buffer) >= sizeof(frame)) {
    jack_ringbuffer_read(ring->buffer, reinterpret_cast<char*>(frame), sizeof(frame));
    for (int channel = 0; channel < kChannels; ++channel) recording.samples[channel].push_back(frame[channel]);
  }
  return overflowed.load();
}

}  // namespace quillmere
