#pragma once
#include <cstddef>
#include <cstdint>

// The sound device: a pool of mixing channels with "free channel" play, samples from PCM in
// memory, 3-D positions with an inverse-clamped distance model, and a listener.
//
// Positions, velocities and directions are given in the sound engine's left-handed frame
// (z into the screen); the device converts them to its own right-handed frame, so that a
// source on the listener's right is heard on the right.
//
// Without a device (none attached, or none could be opened) every call succeeds and does
// nothing: the game runs silent.
namespace Platform {

// Readies the sound library: unless the user set ALSOFT_LOGLEVEL, its own log stays quiet for
// the run. Call it first in main, before the program starts any thread: it changes the
// environment for a moment, and leaves it as it found it.
void PrepareSoundLibrary();

// Opens the default output device with the given mixing rate and channel count; false when
// there is none (the calls below then do nothing). Unless ALSOFT_LOGLEVEL is set, the system
// sound layer's complaints on this thread are dropped while it looks: a machine without a
// device hears of it from the caller alone.
bool OpenSoundDevice(int mixRate, int channels);
// The same over a loopback device whose output the caller renders with RenderSoundLoopback
// (16-bit stereo at mixRate). For tests of what reaches the speakers.
bool OpenSoundLoopback(int mixRate, int channels);
bool RenderSoundLoopback(int16_t* stereoFrames, int frameCount);
void CloseSoundDevice();
bool HasSoundDevice();

// Samples: 8- or 16-bit PCM, mono or stereo (only mono samples are placed in 3-D). Returns a
// handle, 0 on failure.
uint32_t CreateSoundSample(const void* pcm, size_t bytes, int channels, int bitsPerSample, int rate,
                           bool positional);
void SetSampleDistances(uint32_t sample, float minDistance, float maxDistance);
void FreeSoundSample(uint32_t sample);

// Starts the sample on a free channel, paused; -1 when no channel is free or there is no
// device. The channel stays the sample's until it ends or StopAllSound.
int PlaySoundPaused(uint32_t sample);
void SetChannelLoop(int channel, bool loop);
void SetChannelVolume(int channel, int volume);  // 0..255
void SetChannel3D(int channel, const float position[3], const float velocity[3]);
void SetChannelPaused(int channel, bool paused);
bool IsChannelPlaying(int channel);
void StopAllSound();

void SetSoundMasterVolume(int volume);  // 0..255
void SetSoundListener(const float position[3], const float velocity[3], const float forward[3], const float up[3]);
// Units per metre (Doppler speeds), roll-off of every channel, Doppler strength.
void SetSoundDistanceFactor(float unitsPerMetre);
void SetSoundRolloffFactor(float rolloff);
void SetSoundDopplerFactor(float doppler);
// Applies the 3-D changes of this frame.
void UpdateSound();

}  // namespace Platform
