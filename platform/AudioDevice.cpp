#include "platform/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdarg>
#include <cstdlib>
#include <unordered_map>
#include <vector>

// The system sound layer's header leaves the call that sets a thread's own error handler out
// of its C block.
extern "C" {
#include <alsa/error.h>
}

namespace Platform {
namespace {

ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
std::vector<ALuint> sources;  // the channels
float rolloff = 1.0f;
// Each sample's hearing range: full volume up to the first distance, no quieter beyond the second.
struct Distances {
  float minimum = 1.0f;
  float maximum = 1e9f;
};
std::unordered_map<uint32_t, Distances> distances;
LPALCRENDERSAMPLESSOFT renderSamples = nullptr;

// The engine's frame is left-handed: its z runs into the screen. Ours runs out of it.
void ToDevice(const float in[3], ALfloat out[3]) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = -in[2];
}

bool ValidChannel(int channel) { return context != nullptr && channel >= 0 && size_t(channel) < sources.size(); }

// The sound library speaks for itself on the error stream, and so does the system's sound
// layer under it: on a machine without a sound device a start printed a page of their
// complaints. The caller says in one line of its own that the game plays without sound.
// Someone who asks for the library's log (ALSOFT_LOGLEVEL set) gets it, and the sound layer's
// lines with it. Read before PrepareSoundLibrary sets the variable for its moment.
bool LogAsked() {
  static const bool asked = std::getenv("ALSOFT_LOGLEVEL") != nullptr;
  return asked;
}

void DropSoundLayerLine(const char*, int, const char*, int, const char*, va_list) {}

// The system's sound layer reports through a handler of the calling thread's own: while this
// thread looks for the device its lines are dropped, and no other thread's are touched.
class QuietSoundLayer {
 public:
  QuietSoundLayer() {
    if (LogAsked()) return;
    previous_ = snd_lib_error_set_local(&DropSoundLayerLine);
    set_ = true;
  }
  ~QuietSoundLayer() {
    if (set_) snd_lib_error_set_local(previous_);
  }
  QuietSoundLayer(const QuietSoundLayer&) = delete;
  QuietSoundLayer& operator=(const QuietSoundLayer&) = delete;

 private:
  snd_local_error_handler_t previous_ = nullptr;
  bool set_ = false;
};

// Null when the library has no loopback devices.
LPALCLOOPBACKOPENDEVICESOFT LoopbackOpener() {
  if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return nullptr;
  return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

bool MakeContext(const ALCint* attributes, int channels) {
  context = alcCreateContext(device, attributes);
  if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
    CloseSoundDevice();
    return false;
  }
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  sources.assign(size_t(channels > 0 ? channels : 0), 0);
  alGenSources(ALsizei(sources.size()), sources.data());
  if (alGetError() != AL_NO_ERROR) {
    sources.clear();
    CloseSoundDevice();
    return false;
  }
  return true;
}

}  // namespace

void PrepareSoundLibrary() {
  if (LogAsked()) return;
  // The library reads its log level once, when it first sets itself up, and only from the
  // environment: the level is set for that moment alone, which a loopback device brings
  // about without looking for any output, and taken out again before any thread could read
  // the environment or a child could inherit it.
  ::setenv("ALSOFT_LOGLEVEL", "0", 1);
  if (const LPALCLOOPBACKOPENDEVICESOFT openLoopback = LoopbackOpener()) {
    if (ALCdevice* loopback = openLoopback(nullptr)) alcCloseDevice(loopback);
  }
  ::unsetenv("ALSOFT_LOGLEVEL");
}

bool OpenSoundDevice(int mixRate, int channels) {
  CloseSoundDevice();
  {
    QuietSoundLayer quiet;
    device = alcOpenDevice(nullptr);
  }
  if (device == nullptr) return false;
  const ALCint attributes[] = {ALC_FREQUENCY, mixRate, 0};
  return MakeContext(attributes, channels);
}

bool OpenSoundLoopback(int mixRate, int channels) {
  CloseSoundDevice();
  const LPALCLOOPBACKOPENDEVICESOFT openLoopback = LoopbackOpener();
  if (openLoopback == nullptr) return false;
  renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (renderSamples == nullptr) return false;
  device = openLoopback(nullptr);
  if (device == nullptr) return false;
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                               ALC_FREQUENCY, mixRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
  return MakeContext(attributes, channels);
}

bool RenderSoundLoopback(int16_t* stereoFrames, int frameCount) {
  if (device == nullptr || renderSamples == nullptr || frameCount <= 0) return false;
  renderSamples(device, stereoFrames, frameCount);
  return true;
}

void CloseSoundDevice() {
  if (context != nullptr) {
    if (!sources.empty()) alDeleteSources(ALsizei(sources.size()), sources.data());
    sources.clear();
    for (const auto& [buffer, range] : distances) {
      ALuint id = buffer;
      alDeleteBuffers(1, &id);
    }
    distances.clear();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    context = nullptr;
  }
  if (device != nullptr) alcCloseDevice(device);
  device = nullptr;
}

bool HasSoundDevice() { return context != nullptr; }

uint32_t CreateSoundSample(const void* pcm, size_t bytes, int channels, int bitsPerSample, int rate,
                           bool positional) {
  if (context == nullptr || pcm == nullptr || bytes == 0 || rate <= 0) return 0;
  ALenum format;
  if (channels == 1 && bitsPerSample == 8) format = AL_FORMAT_MONO8;
  else if (channels == 1 && bitsPerSample == 16) format = AL_FORMAT_MONO16;
  else if (channels == 2 && bitsPerSample == 8) format = AL_FORMAT_STEREO8;
  else if (channels == 2 && bitsPerSample == 16) format = AL_FORMAT_STEREO16;
  else return 0;
  (void)positional;  // a flat sample is played listener-relative at the listener
  ALuint buffer = 0;
  alGetError();
  alGenBuffers(1, &buffer);
  alBufferData(buffer, format, pcm, ALsizei(bytes), rate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    return 0;
  }
  return buffer;
}

void SetSampleDistances(uint32_t sample, float minDistance, float maxDistance) {
  if (context == nullptr || sample == 0) return;
  distances[sample] = Distances{minDistance > 0.0f ? minDistance : 0.0f, maxDistance};
}

void FreeSoundSample(uint32_t sample) {
  if (context == nullptr || sample == 0) return;
  // A buffer still queued on a channel cannot be deleted: stop those channels first.
  for (ALuint source : sources) {
    ALint attached = 0;
    alGetSourcei(source, AL_BUFFER, &attached);
    if (ALuint(attached) == sample) {
      alSourceStop(source);
      alSourcei(source, AL_BUFFER, 0);
    }
  }
  alDeleteBuffers(1, &sample);
  distances.erase(sample);
}

int PlaySoundPaused(uint32_t sample) {
  if (context == nullptr || sample == 0) return -1;
  for (size_t i = 0; i < sources.size(); ++i) {
    ALint state = 0;
    alGetSourcei(sources[i], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) continue;
    const ALuint source = sources[i];
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, ALint(sample));
    // Flat until placed: at the listener, unattenuated.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcef(source, AL_GAIN, 1.0f);
    const auto range = distances.find(sample);
    const Distances d = range != distances.end() ? range->second : Distances{};
    alSourcef(source, AL_REFERENCE_DISTANCE, d.minimum);
    alSourcef(source, AL_MAX_DISTANCE, d.maximum);
    alSourcePlay(source);
    alSourcePause(source);
    return int(i);
  }
  return -1;
}

void SetChannelLoop(int channel, bool loop) {
  if (ValidChannel(channel)) alSourcei(sources[size_t(channel)], AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void SetChannelVolume(int channel, int volume) {
  if (!ValidChannel(channel)) return;
  const int v = volume < 0 ? 0 : volume > 255 ? 255 : volume;
  alSourcef(sources[size_t(channel)], AL_GAIN, float(v) / 255.0f);
}

void SetChannel3D(int channel, const float position[3], const float velocity[3]) {
  if (!ValidChannel(channel)) return;
  const ALuint source = sources[size_t(channel)];
  ALfloat p[3], v[3];
  ToDevice(position, p);
  ToDevice(velocity, v);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcefv(source, AL_POSITION, p);
  alSourcefv(source, AL_VELOCITY, v);
}

void SetChannelPaused(int channel, bool paused) {
  if (!ValidChannel(channel)) return;
  paused ? alSourcePause(sources[size_t(channel)]) : alSourcePlay(sources[size_t(channel)]);
}

bool IsChannelPlaying(int channel) {
  if (!ValidChannel(channel)) return false;
  ALint state = 0;
  alGetSourcei(sources[size_t(channel)], AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void StopAllSound() {
  for (ALuint source : sources) alSourceStop(source);
}

void SetSoundMasterVolume(int volume) {
  if (context == nullptr) return;
  const int v = volume < 0 ? 0 : volume > 255 ? 255 : volume;
  alListenerf(AL_GAIN, float(v) / 255.0f);
}

void SetSoundListener(const float position[3], const float velocity[3], const float forward[3], const float up[3]) {
  if (context == nullptr) return;
  ALfloat p[3], v[3], orientation[6];
  ToDevice(position, p);
  ToDevice(velocity, v);
  ToDevice(forward, orientation);
  ToDevice(up, orientation + 3);
  alListenerfv(AL_POSITION, p);
  alListenerfv(AL_VELOCITY, v);
  alListenerfv(AL_ORIENTATION, orientation);
}

void SetSoundDistanceFactor(float unitsPerMetre) {
  if (context != nullptr && unitsPerMetre > 0.0f) alSpeedOfSound(343.3f * unitsPerMetre);
}

void SetSoundRolloffFactor(float factor) {
  rolloff = factor < 0.0f ? 0.0f : factor;
  for (ALuint source : sources) alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
}

void SetSoundDopplerFactor(float doppler) {
  if (context != nullptr && doppler >= 0.0f) alDopplerFactor(doppler);
}

void UpdateSound() {
  // The device applies changes as they are made; the frame's changes need no commit.
}

}  // namespace Platform
