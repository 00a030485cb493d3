#include "player/AudioOutput.h"

#include "player/Spool.h"

struct AudioOutput::Device {};

AudioOutput::AudioOutput() = default;
AudioOutput::~AudioOutput() = default;

bool AudioOutput::Open() { return false; }
bool AudioOutput::Silent() const { return true; }
std::string AudioOutput::SilentReason() const { return ""; }
void AudioOutput::SetSource(std::shared_ptr<const Spool>) {}
void AudioOutput::SetVolume(double) {}
double AudioOutput::Volume() const { return 1.0; }
void AudioOutput::SetMuted(bool) {}
bool AudioOutput::Muted() const { return false; }
void AudioOutput::Run(Micros position, double speed) { m_silentClock.Run(position, speed); }
void AudioOutput::Hold(Micros position) { m_silentClock.Hold(position); }
Micros AudioOutput::Now() const { return m_silentClock.Now(); }
bool AudioOutput::Running() const { return m_silentClock.Running(); }
