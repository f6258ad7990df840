#pragma once
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"

// The sound engine: samples loaded through the file layer (so sounds may come from
// archives), played flat or placed in 3-D within a hearing range, and the listener. One
// instance exists, reached through Get(); its task ties its lifetime to the kernel.
//
// Internally positions are kept in the device's left-handed frame (z negated); callers
// pass the game's own coordinates and get their vectors back unchanged.
namespace Audio {

struct Sample {
  uint32_t buffer = 0;  // the device's sample; 0 when running silent
  bool positional = false;
};

class Audio {
 public:
  // Opens the sound device unless one is open already (no device: the game runs silent,
  // and says so once on the console), stores the global pointer and creates the sound task.
  Audio(int32_t channels, int32_t mixRate);
  virtual ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  static Audio* Get() { return audio; }

  virtual void SetMasterVolume(int32_t volume);
  // Null for an empty name, a missing file or one that is not a PCM wave file.
  virtual Sample* LoadSample(const char* name, float minDistance, uint8_t positional);
  virtual void FreeSample(Sample* sample);
  // Position and velocity may be null (a flat sound; no velocity counts as standing still).
  // A positioned sound beyond the hearing range is not played.
  virtual void Play(Sample* sample, int32_t volume, uint8_t loop, Math::Vector3* position, Math::Vector3* velocity);
  virtual void SetListener(float elapsedSeconds, Math::Vector3* position, Math::Vector3* forward, Math::Vector3* up);
  virtual void SetDopplerFactor(float factor);
  virtual void SetRolloffFactor(float factor);
  virtual void SetDistanceFactor(float factor);
  virtual void SetHearingRange(float range);

  // The channel the last Play started; -1 when it played nothing.
  int32_t LastChannel() const { return lastChannel_; }
  // The listener's velocity as the last update measured it, in the game's frame.
  Math::Vector3 ListenerVelocity() const { return Math::Vector3(listenerVelocity_.x, listenerVelocity_.y, -listenerVelocity_.z); }

 private:
  static Audio* audio;

  int32_t channels_;
  int32_t mixRate_;
  float hearingRangeSquared_ = 1e35f;
  Math::Vector3 listenerPosition_;  // z negated
  Math::Vector3 listenerVelocity_;  // z negated
  int32_t lastChannel_ = -1;
};

// Never runs: it holds the sound engine so that removing every task at shutdown deletes it.
class AudioThread : public Kernel::Thread {
 public:
  static constexpr int32_t kPriority = 9500;
  AudioThread() : Kernel::Thread("AudioThread", kPriority, true) {}
  bool Init() override;
  void Run() override {}
  void OnExit() override;
};

}  // namespace Audio
