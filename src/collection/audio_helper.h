// AudioHelper: the menu's reward, error and default sounds, played by name.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/render/audio_source.h"

namespace brawl {

class AudioHelper : public Component {
 public:
  Ref<AudioSource> reward;
  Ref<AudioSource> errorAudio;
  Ref<AudioSource> defaultAudio;
  static Ref<AudioHelper>& instance(Engine& engine) { return engine.Instance<AudioHelper>(); }

  void Awake() override;
  // "reward" and "error" (exact case) play their sounds; any other name the default one.
  void PlayAudio(const std::string& name);
};

}  // namespace brawl
