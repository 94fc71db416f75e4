// MoveObjects: sideways pointer motion sets x, up-and-down pointer motion moves along z; height never changes.
#include "formation/move_objects.h"

#include <string>

#include "formation/position_setter.h"
#include "platform/core/engine.h"
#include "platform/log/float_text.h"
#include "platform/input/pointer_input.h"

namespace brawl {

// Turns a held pointer into ground movement: the screen point is unprojected at the camera depth
// measured in Start, its x is taken as it is, and its change in y since the last drag call is
// added to z. Start has to run first, as it supplies both camera and depth.
void MoveObjects::Start() {
  if (PositionSetter* setter = PositionSetter::instance(engine()).get()) mainCamera = setter->mainCamera;
  if (Camera* cam = mainCamera.get()) CameraZDistance = cam->WorldToScreenPoint(transform().position()).z;
  oldY = transform().position().y;
}

void MoveObjects::OnMouseDrag() {
  Camera* cam = mainCamera.get();
  if (!cam) return;
  const glm::vec3 here = transform().position();
  const float z = here.z;
  const glm::vec2 pointer = engine().Service<PointerInput>().position();
  const glm::vec3 world = cam->ScreenToWorldPoint({pointer.x, pointer.y, CameraZDistance});
  NewWorldPosition = world;
  engine().log().Info(FloatText(world.y));
  engine().log().Info("diff " + FloatText(oldY - world.y));
  // With oldY at 2.0 and world.y at 2.5, z grows by 0.5.
  transform().SetPosition({world.x, here.y, z - (oldY - world.y)});
  oldY = world.y;
  onDragged.Invoke(transform().position());
}

}  // namespace brawl
