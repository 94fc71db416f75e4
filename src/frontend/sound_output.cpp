// Voices for AudioSources: a new play count starts (or restarts) a voice; a stop or the end of the source halts it.
#include "frontend/sound_output.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "frontend/assets.h"
#include "frontend/settings/audio_settings.h"
#include "frontend/sound_mix.h"
#include "platform/core/engine.h"
#include "platform/render/audio_source.h"

namespace brawl::frontend {

// Keeps mixer channels in step with the engine's audio sources. The constructor opens the device
// and hooks the limiter into the mixer's output; if that fails, open_ stays false and Update does
// nothing. Update compares each source with the Voice remembered from the last call, loads clips
// through Chunk and starts or halts channels. PostMix runs on the mixer's audio thread, so
// limiter_ and channels_ are set before it is registered and the hook is removed before they go
// away.
SoundOutput::SoundOutput(Engine& engine) : engine_(engine) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    engine_.log().Info(std::string("no sound: ") + SDL_GetError());
    return;
  }
  // Float samples: the voices add up without clipping, and the limiter brings the sum within range.
  if (Mix_OpenAudioDevice(44100, AUDIO_F32SYS, 2, 1024, nullptr,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) != 0) {
    engine_.log().Info(std::string("no sound: ") + Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  // The device may change the rate and channel count asked for, so the real ones are used. PostMix
  // divides by channels_, hence at least 1.
  channels_ = std::max(1, channels);
  if (format == AUDIO_F32SYS) {
    limiter_ = std::make_unique<Limiter>(rate);
    limiter_->SetMasterGain(engine_.Service<AudioSettings>().gain());
    Mix_SetPostMix(&SoundOutput::PostMix, this);
  } else {
    engine_.log().Info("sound without its limiter: the device gives no float samples");
  }
  Mix_AllocateChannels(32);
  open_ = true;
}

void SoundOutput::PostMix(void* self, unsigned char* stream, int bytes) {
  auto* out = static_cast<SoundOutput*>(self);
  // With two channels, 8192 bytes are 2048 floats, or 1024 frames.
  const int frames = bytes / static_cast<int>(sizeof(float)) / out->channels_;
  out->limiter_->Process(reinterpret_cast<float*>(stream), frames, out->channels_);
}

SoundOutput::~SoundOutput() {
  if (!open_) return;
  // The order matters: the callback goes first, then the channels are halted, and only then are
  // the chunks they played freed.
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  for (auto& [_, c] : chunks_) Mix_FreeChunk(c);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Loads a clip on first use and keeps it until the destructor. A failed name goes into missing_,
// so it is neither searched for nor logged again.
Mix_Chunk* SoundOutput::Chunk(const std::string& name) {
  if (auto it = chunks_.find(name); it != chunks_.end()) return it->second;
  if (missing_.count(name)) return nullptr;
  const auto file = FindAsset(SoundResource(name), {".wav", ".ogg"});
  Mix_Chunk* c = file.empty() ? nullptr : Mix_LoadWAV(file.string().c_str());
  if (!c) {
    missing_.insert(name);
    engine_.log().Error("sound '" + name + "' is missing from " + AssetDir().string() + "; it stays silent");
    return nullptr;
  }
  return chunks_[name] = c;
}

void SoundOutput::Update() {
  if (!open_) return;
  const float master = engine_.Service<AudioSettings>().gain();
  if (limiter_) limiter_->SetMasterGain(master);
  // Only enabled sources found in this pass are carried over, so a disabled one is halted below
  // and forgotten.
  std::map<const AudioSource*, Voice> next;
  for (AudioSource* s : engine_.FindObjectsOfType<AudioSource>()) {
    if (!s->enabled()) continue;
    Voice v;
    if (auto it = voices_.find(s); it != voices_.end()) v = it->second;
    const bool playing = s->isPlaying();
    // A fresh Voice has play count 0, so a source already playing with a higher count starts here.
    // A changed count on a known source restarts its clip from the beginning.
    if (s->clip && playing && s->playCount() != v.playCount) {
      if (v.channel >= 0) Mix_HaltChannel(v.channel);
      v.channel = -1;
      if (Mix_Chunk* c = Chunk(s->clip->name)) {
        v.channel = Mix_PlayChannel(-1, c, s->loop ? -1 : 0);
        if (v.channel >= 0) {
          // Without the limiter the master volume goes on each voice instead.
          const float gain = s->volume * ClipGain(s->clip->name) * (limiter_ ? 1.0f : master);
          Mix_Volume(v.channel, static_cast<int>(std::lround(std::clamp(gain, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
        }
      }
    } else if (!playing && v.playing && v.channel >= 0) {
      Mix_HaltChannel(v.channel);
      v.channel = -1;
    }
    // The count is stored even when the clip could not be played, so a failed start is not tried
    // again until the source plays anew.
    v.playCount = s->playCount();
    v.playing = playing;
    next[s] = v;
  }
  // Sources that are gone (their object destroyed or hidden) stop sounding.
  for (auto& [s, v] : voices_)
    if (!next.count(s) && v.channel >= 0 && Mix_Playing(v.channel)) Mix_HaltChannel(v.channel);
  voices_ = std::move(next);
}

}  // namespace brawl::frontend
