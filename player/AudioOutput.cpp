#include "player/AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "device/RuvApi.h"
#include "player/Spool.h"

namespace {

// Samples a callback fills: 16 ms at 8 kHz, short enough for a seek to be heard at once
// and for the clock below to be near what is heard.
constexpr int kBufferSamples = 128;
// What a callback fills is heard once the device has played what it holds: right away
// where it holds nothing (SDL's disk driver), a buffer later where it holds one more
// (double buffering). The clock takes the middle, half a buffer, so that it is never
// further than a quarter of a frame at 30 fps from the sound either way.
constexpr double kHeardAfterSamples = kBufferSamples / 2.0;
constexpr double kSampleRate = ruv::kAudioSampleRate;

using SteadyClock = std::chrono::steady_clock;

Micros MicrosOfSamples(double samples) {
  return static_cast<Micros>(std::llround(samples * kMicrosPerSecond / kSampleRate));
}

double SamplesOf(Micros position) {
  return static_cast<double>(position) * kSampleRate / kMicrosPerSecond;
}

Micros MicrosSince(SteadyClock::time_point since) {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - since).count();
}

}  // namespace

struct AudioOutput::Device {
  SDL_AudioDeviceID id = 0;
  bool subsystem = false;
  std::string silentReason;

  std::mutex mutex;  // all below, between the callback and the player
  std::shared_ptr<const Spool> source;
  double cursor = 0;  // the recording's sample the next output sample is taken at
  double speed = 1.0;
  bool running = false;
  double volume = 1.0;
  bool muted = false;
  Micros floor = 0;    // the position Run or Hold set: the clock is never before it
  bool heard = false;  // a callback since Run: `heardAt` and `heardTime` hold
  Micros heardAt = 0;  // the position being heard at `heardTime`
  SteadyClock::time_point heardTime;
  mutable Micros lastNow = 0;  // the clock never runs back while running
  std::vector<int16_t> samples;

  static void SDLCALL Fill(void* self, Uint8* stream, int bytes);
  void FillLocked(int16_t* out, int count);
};

void SDLCALL AudioOutput::Device::Fill(void* self, Uint8* stream, int bytes) {
  auto* device = static_cast<Device*>(self);
  std::lock_guard<std::mutex> lock(device->mutex);
  device->FillLocked(reinterpret_cast<int16_t*>(stream), bytes / 2);
}

void AudioOutput::Device::FillLocked(int16_t* out, int count) {
  std::fill(out, out + count, int16_t{0});
  if (!running) return;
  heardAt = MicrosOfSamples(cursor - kHeardAfterSamples * speed);
  heardTime = SteadyClock::now();
  heard = true;
  const auto first = static_cast<int64_t>(cursor);
  const auto span = static_cast<size_t>(std::ceil(count * speed)) + 1;
  samples.assign(span, 0);
  if (source) source->ReadSamples(first, samples.data(), span);
  const double gain = muted ? 0.0 : volume;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(static_cast<int64_t>(cursor + i * speed) - first);
    const int16_t sample = at < span ? samples[at] : 0;
    out[i] = gain == 1.0 ? sample : static_cast<int16_t>(std::lround(sample * gain));
  }
  cursor += count * speed;
}

AudioOutput::AudioOutput() : m_device(new Device) {}

AudioOutput::~AudioOutput() {
  if (m_device->id != 0) SDL_CloseAudioDevice(m_device->id);
  if (m_device->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::Open() {
  if (m_device->id != 0) return true;
  if (!m_device->subsystem) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      m_device->silentReason = SDL_GetError();
      return false;
    }
    m_device->subsystem = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = ruv::kAudioSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kBufferSamples;
  wanted.callback = &Device::Fill;
  wanted.userdata = m_device.get();
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts the recording's 8 kHz mono to what the device takes.
  m_device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (m_device->id == 0) {
    m_device->silentReason = SDL_GetError();
    return false;
  }
  m_device->silentReason.clear();
  return true;
}

bool AudioOutput::Silent() const { return m_device->id == 0; }
std::string AudioOutput::SilentReason() const { return m_device->silentReason; }

void AudioOutput::SetSource(std::shared_ptr<const Spool> spool) {
  std::lock_guard<std::mutex> lock(m_device->mutex);
  m_device->source = std::move(spool);
}

void AudioOutput::SetVolume(double volume) {
  std::lock_guard<std::mutex> lock(m_device->mutex);
  m_device->volume = std::clamp(volume, 0.0, 1.0);
}

double AudioOutput::Volume() const {
  std::lock_guard<std::mutex> lock(m_device->mutex);
  return m_device->volume;
}

void AudioOutput::SetMuted(bool muted) {
  std::lock_guard<std::mutex> lock(m_device->mutex);
  m_device->muted = muted;
}

bool AudioOutput::Muted() const {
  std::lock_guard<std::mutex> lock(m_device->mutex);
  return m_device->muted;
}

void AudioOutput::Run(Micros position, double speed) {
  if (Silent()) {
    m_silentClock.Run(position, speed);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_device->mutex);
    m_device->cursor = SamplesOf(position);
    m_device->speed = speed;
    m_device->running = true;
    m_device->floor = position;
    m_device->lastNow = position;
    m_device->heard = false;
  }
  SDL_PauseAudioDevice(m_device->id, 0);
}

void AudioOutput::Hold(Micros position) {
  if (Silent()) {
    m_silentClock.Hold(position);
    return;
  }
  SDL_PauseAudioDevice(m_device->id, 1);
  std::lock_guard<std::mutex> lock(m_device->mutex);
  m_device->running = false;
  m_device->cursor = SamplesOf(position);
  m_device->floor = position;
  m_device->lastNow = position;
  m_device->heard = false;
}

Micros AudioOutput::Now() const {
  if (Silent()) return m_silentClock.Now();
  std::lock_guard<std::mutex> lock(m_device->mutex);
  const Device& d = *m_device;
  if (!d.running) return d.floor;
  Micros now = d.floor;
  if (d.heard) {
    // Between callbacks the sound goes on at its speed.
    const auto since = static_cast<double>(MicrosSince(d.heardTime));
    // Never further than what was handed to the device.
    const Micros handed = MicrosOfSamples(d.cursor);
    now = std::max(now, std::min(handed, d.heardAt + static_cast<Micros>(since * d.speed)));
  }
  d.lastNow = std::max(d.lastNow, now);
  return d.lastNow;
}

bool AudioOutput::Running() const {
  if (Silent()) return m_silentClock.Running();
  std::lock_guard<std::mutex> lock(m_device->mutex);
  return m_device->running;
}
