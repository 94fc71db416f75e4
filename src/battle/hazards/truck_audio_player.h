// TruckAudioPlayer: the truck's engine loop, horn and brake sounds.
#pragma once

#include "platform/core/component.h"
#include "platform/core/object.h"

namespace brawl {

class AudioSource;

class TruckAudioPlayer : public Component {
 public:
  Ref<AudioSource> engine;
  Ref<AudioSource> horn;
  Ref<AudioSource> rem;

  // The engine loop is started only when it is not already running, so calling it every frame is cheap.
  void PlayEngine();
  void PlayHorn();
  void PlayRem();
};

}  // namespace brawl
