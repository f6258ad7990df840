/*
 * Loads wave files into device samples, plays them flat or placed in space, and keeps the
 * listener's position and velocity. SetListener stores the position that Play measures its hearing
 * range from, so it has to be called as the listener moves. Both turn the caller's vectors into
 * the device's frame in place and turn them back before returning. The constructor publishes the
 * global pointer and creates a task, and that task's exit deletes the engine.
 */
#include "engine/services/audio/Audio.h"

#include <vector>

#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "engine/core/Log.h"
#include "engine/services/audio/WaveFile.h"
#include "platform/AudioDevice.h"

namespace Audio {

Audio* Audio::audio = nullptr;

namespace {

// The device's frame runs z the other way: vectors are turned for the call and back after.
void FlipZ(Math::Vector3* v) {
  if (v != nullptr) v->z = -v->z;
}

void ToArray(const Math::Vector3& v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

Audio::Audio(int32_t channels, int32_t mixRate) : channels_(channels), mixRate_(mixRate) {
  if (!Platform::HasSoundDevice() && !Platform::OpenSoundDevice(mixRate_, channels_)) {
    // Said where the player started the game too: the only word about sound a start without a
    // device gives (the sound library's own is kept quiet).
    Core::Log("No sound device: the game plays without sound\n");
  }
  // The task's OnExit deletes whatever this pointer names, so it is set before the task is
  // created.
  audio = this;
  new AudioThread();
}

Audio::~Audio() {
  Platform::StopAllSound();
  Platform::CloseSoundDevice();
  // Only the instance the pointer names clears it, so destroying another one leaves the current
  // engine reachable.
  if (audio == this) audio = nullptr;
}

void Audio::SetMasterVolume(int32_t volume) { Platform::SetSoundMasterVolume(volume); }

Sample* Audio::LoadSample(const char* name, float minDistance, uint8_t positional) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, false)) return nullptr;
  std::vector<uint8_t> bytes(file.GetSize());
  const uint32_t got = bytes.empty() ? 0 : file.ReadAll(bytes.data());
  file.Close();
  WaveData wave;
  // A short read fails like a bad file. An empty file gets as far as ParseWave and is refused
  // there for want of a RIFF tag.
  if (got != bytes.size() || !ParseWave(name, bytes.data(), bytes.size(), &wave)) return nullptr;
  auto* sample = new Sample;
  sample->positional = positional != 0;
  // Without a device the sample stays silent but valid, so callers work the same.
  sample->buffer = Platform::CreateSoundSample(wave.pcm.data(), wave.pcm.size(), wave.channels, wave.bitsPerSample,
                                               wave.rate, sample->positional);
  Platform::SetSampleDistances(sample->buffer, minDistance, 1e9f);
  return sample;
}

void Audio::FreeSample(Sample* sample) {
  if (sample == nullptr) return;
  Platform::FreeSoundSample(sample->buffer);
  delete sample;
}

void Audio::Play(Sample* sample, int32_t volume, uint8_t loop, Math::Vector3* position, Math::Vector3* velocity) {
  // Reset before any return, so a call that starts nothing leaves no stale channel number.
  lastChannel_ = -1;
  if (position == nullptr) {
    if (sample == nullptr) return;
    // The channel starts paused so that loop and volume are in place before anything is heard.
    lastChannel_ = Platform::PlaySoundPaused(sample->buffer);
    Platform::SetChannelLoop(lastChannel_, loop != 0);
    Platform::SetChannelVolume(lastChannel_, volume);
    Platform::SetChannelPaused(lastChannel_, false);
    return;
  }
  Math::Vector3 still;
  Math::Vector3* v = velocity != nullptr ? velocity : &still;
  // From here to the matching flips at the end there must be no return, or the caller's vectors
  // would keep a negated z.
  FlipZ(position);
  FlipZ(v);
  const Math::Vector3 d = Math::Vector3::Subtract(*position, listenerPosition_);
  const double distanceSquared = Math::LengthSquared(d.x, d.y, d.z);
  // Comparing squares saves a root: a range of 50 is kept as 2500, and a sound 30 off in x and 40
  // in y gives exactly 2500 and still plays.
  if (sample != nullptr && distanceSquared <= double(hearingRangeSquared_)) {
    lastChannel_ = Platform::PlaySoundPaused(sample->buffer);
    Platform::SetChannelLoop(lastChannel_, loop != 0);
    // A sample loaded as not positional is still held to the hearing range, but gets no place in
    // space.
    if (sample->positional) {
      float p[3], w[3];
      ToArray(*position, p);
      ToArray(*v, w);
      Platform::SetChannel3D(lastChannel_, p, w);
    }
    Platform::SetChannelVolume(lastChannel_, volume);
    Platform::SetChannelPaused(lastChannel_, false);
  }
  FlipZ(position);
  FlipZ(v);
}

void Audio::SetListener(float elapsedSeconds, Math::Vector3* position, Math::Vector3* forward, Math::Vector3* up) {
  if (position == nullptr || forward == nullptr || up == nullptr) return;
  FlipZ(position);
  FlipZ(forward);
  FlipZ(up);
  // A frame of no time has no speed to measure: the last velocity stands.
  if (elapsedSeconds > 0.0f) {
    // This comes to 1 / elapsedSeconds: 0.02 s gives 50, so a move of 0.1 units counts as 5 units
    // per second.
    const float perSecond = 1000.0f / (1000.0f * elapsedSeconds);
    listenerVelocity_ = Math::Vector3::Scale(Math::Vector3::Subtract(*position, listenerPosition_), perSecond);
  }
  // Replaced only after the velocity is taken, which needs the previous position.
  listenerPosition_ = *position;
  float p[3], v[3], f[3], u[3];
  ToArray(*position, p);
  ToArray(listenerVelocity_, v);
  ToArray(*forward, f);
  ToArray(*up, u);
  Platform::SetSoundListener(p, v, f, u);
  Platform::UpdateSound();
  FlipZ(position);
  FlipZ(forward);
  FlipZ(up);
}

void Audio::SetDopplerFactor(float factor) { Platform::SetSoundDopplerFactor(factor); }
void Audio::SetRolloffFactor(float factor) { Platform::SetSoundRolloffFactor(factor); }
void Audio::SetDistanceFactor(float factor) { Platform::SetSoundDistanceFactor(factor); }
void Audio::SetHearingRange(float range) { hearingRangeSquared_ = range * range; }

bool AudioThread::Init() {
  Sleep(-1);
  return true;
}

// When no engine is left this deletes a null pointer, which does nothing.
void AudioThread::OnExit() { delete Audio::Get(); }

}  // namespace Audio
