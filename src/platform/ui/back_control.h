// The Escape rule: Escape acts on the top-most open layer only. A layer is a modal panel (ModalLayer: a dialog, a
// picker, an ad, a pause panel) or, without one open, the screen itself; within it Escape presses its way back
// (a BackControl, or a control named as ways back have always been named). A modal layer without a way back takes
// the press and does nothing — what lies under it is never touched. When nothing on screen offers a way back, the
// scene's own answer runs (EscapeEvents::unanswered: the battle's pause panel, the menu's quit question).
#pragma once

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/object.h"

namespace brawl {

class Button;
class Engine;
class GameObject;

// Marks a control as its layer's way back (Back, Close, Cancel, Resume).
class BackControl : public Component {};

// Marks a panel that covers what is under it while it is open.
class ModalLayer : public Component {};

struct EscapeEvents {
  // Escape found no way back on screen and no modal layer open.
  Event<> unanswered;
};

// The scene's answer to an Escape that found no way back: opens its panel (a modal layer whose own way back closes
// it again).
class EscapeAnswer : public Component {
 public:
  Ref<GameObject> panel;
  void Awake() override;
};

// A way back: a control that carries BackControl (every back and close control is built with it).
bool IsBackControl(const GameObject& o);
// The control Escape would press now (null when the top layer has none).
Button* TopBackControl(Engine& engine);
// Escape pressed: the rule above. True when a control was pressed or a modal layer took the press.
bool PressEscape(Engine& engine);

}  // namespace brawl
