// AudioPlayer: the battle's sound cues, played on request of the battle controller and the fighters.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/render/audio_source.h"

namespace brawl {

class AudioPlayer : public Component {
 public:
  Ref<AudioSource> majuin;
  Ref<AudioSource> majuin1;
  std::vector<Ref<AudioSource>> hitted;
  Ref<AudioSource> serang;
  Ref<AudioSource> sorak;
  Ref<AudioSource> sorakKalah;
  Ref<AudioSource> ticker;
  Ref<AudioSource> mati;
  static Ref<AudioPlayer>& instance(Engine& engine) { return engine.Instance<AudioPlayer>(); }

  void Awake() override;
  void PlayTicker();
  void Playserang();
  void Playmajuin();
  void Charge() { Playmajuin(); }
  // One random hit sound; a sound already playing is never cut off (at most two picks).
  void Playhitted();
  void Playmati();
  void Playsorak();
  void PlaysorakKalah();
};

}  // namespace brawl
