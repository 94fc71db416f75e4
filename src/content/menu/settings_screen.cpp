// The Settings screen: the master volume and mute the window plays every sound with (kept between sessions).
#include <cmath>
#include <string>

#include "content/menu/menu_screens.h"
#include "frontend/settings/audio_settings.h"
#include "platform/core/engine.h"

namespace brawl::menu {
namespace {

// Shows the settings as they are now (M in the window changes them too).
class SoundSettingsView : public Component {
 public:
  Ref<Text> volume, mute;
  void Update() override {
    // The labels are refreshed by polling the service each frame, so the buttons below only change
    // AudioSettings and never touch the text themselves.
    const AudioSettings& a = engine().Service<AudioSettings>();
    // Rounded to the nearest whole number, since a plain cast would cut a float that lands just
    // under 70 down to 69.
    const int percent = static_cast<int>(std::lround(a.masterVolume() * 100));
    if (Text* t = volume.get()) t->text = "Volume " + std::to_string(percent) + " %";
    if (Text* t = mute.get()) t->text = a.muted() ? "Sound off (M)" : "Sound on (M)";
  }
};

}  // namespace

ui::Screen BuildSettingsScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "SettingsScreen", context.canvas, "Settings");
  Transform& root = s.root->transform();
  auto& panel = ui::Panel(e, "SoundPanel", root, ui::Place::At({0, -40}, {900, 520}));
  auto* view = panel.AddComponent<SoundSettingsView>();
  view->volume = Ref<Text>(ui::Label(e, "Volume", panel.transform(), ui::Place::Top(60, {820, 80}), "", 44));
  auto step = [&e](float by) {
    auto& a = e.Service<AudioSettings>();
    // Snaps the result to whole tenths so repeated presses do not pile up float error: from 0.72,
    // Louder gives 0.82 and stores 0.8, while Quieter gives 0.62 and stores 0.6.
    a.SetMasterVolume(std::round((a.masterVolume() + by) * 10) / 10);
  };
  ui::MakeButton(e, "VolumeDown", panel.transform(), ui::Place::At({-200, 40}, {300, 100}), "Quieter")
      ->onClick.AddListener([step] { step(-0.1f); });
  ui::MakeButton(e, "VolumeUp", panel.transform(), ui::Place::At({200, 40}, {300, 100}), "Louder")
      ->onClick.AddListener([step] { step(0.1f); });
  Button* mute = ui::MakeButton(e, "MuteButton", panel.transform(), ui::Place::At({0, -120}, {700, 100}), "",
                                ui::colors::kNeutral);
  // MakeButton keeps its caption in a child named "Text". The result of Find is used unchecked, so
  // renaming that child there breaks this line. The caption starts blank and the view fills it in.
  view->mute = Ref<Text>(mute->transform().Find("Text")->gameObject().GetComponent<Text>());
  mute->onClick.AddListener([&e] { e.Service<AudioSettings>().ToggleMute(); });
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
