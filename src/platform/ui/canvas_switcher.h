// CanvasSwitcher: shows one canvas group and hides another (moving between whole screens).
#pragma once

#include "platform/core/component.h"
#include "platform/ui/widgets.h"

namespace brawl {

class CanvasSwitcher : public Component {
 public:
  void Show(CanvasGroup& group);
  void Hide(CanvasGroup& group);
  // Shows `next`, then hides `current`.
  void Switch(CanvasGroup& next, CanvasGroup& current);
};

}  // namespace brawl
