// AudioHelper sound choice by name.
#include "collection/audio_helper.h"

namespace brawl {

// Registers the first helper to awake as the shared one and plays one of three sources by name, if
// assigned.
void AudioHelper::Awake() {
  if (!instance(engine())) instance(engine()) = self<AudioHelper>();
}

void AudioHelper::PlayAudio(const std::string& name) {
  const Ref<AudioSource>& s = name == "reward" ? reward : name == "error" ? errorAudio : defaultAudio;
  if (AudioSource* a = s.get()) a->Play();
}

}  // namespace brawl
