// The formation editor's pointer handling: the markers on the field drawing, a free draggable element and a
// drop slot, where a marker stands in the canvas, and the mapping between the drawing and the stored formation.
#pragma once

#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/widgets.h"

namespace brawl {

// A UI element's position in its canvas: its pivot, in layout units from the canvas's lower-left corner.
// This is the position the formation keys hold, so a saved formation does not depend on the window size.
glm::vec2 CanvasPosition(const RectTransform& rect);
// Moves the element so that its pivot stands at `position` in its canvas.
void SetCanvasPosition(RectTransform& rect, glm::vec2 position);

class DragPositionCharacter;

// The editor's drawing of the field, drawn at any size, and the mapping between it and the stored formation.
//
// A stored formation position ("x:y" under "char_position_<slot>", the defaults, the defenders' on the server) is
// a pair of numbers in the units of the original drawing, where x 156..562 is the band the battle maps across the
// field. The drawing shows that field `scale()` times as large, its lower-left corner at `corner()` (in the layout
// units of the parent it shares with the markers, from that parent's lower-left corner). Markers on a drawing keep
// their stored place and are drawn from it: a restore followed by a save writes back the very texts it read, and
// a resize moves no marker on the field. The scale is a whole number of sixteenths, so at the reference canvas a
// drag to a place on the field gives the same stored numbers as the original drawing did.
class FieldDrawing : public Component {
 public:
  // The field in stored units: the band across, and along from the player's end to the defenders' side.
  static constexpr UIRect kStoredField{156, 60, 406, 502};
  UIRect field = kStoredField;

  // The largest scale of whole sixteenths not above `wanted` (and never below one sixteenth).
  static float StepScale(float wanted);

  float scale() const { return scale_; }
  glm::vec2 corner() const { return corner_; }
  // Draws the field `scale` times as large (a whole number of sixteenths) with its lower-left corner at `corner`;
  // its own rectangle becomes the drawn field and every marker on it is drawn again at its stored place.
  void Fit(glm::vec2 corner, float scale);

  // Stored units to the drawing's layout units and back.
  glm::vec2 ToDrawing(glm::vec2 stored) const;
  glm::vec2 ToStored(glm::vec2 drawn) const;
  // A stored place kept within the field.
  glm::vec2 KeptOnField(glm::vec2 stored) const;
  // The markers drawn on this drawing (its siblings that name it).
  std::vector<DragPositionCharacter*> Markers() const;

 private:
  float scale_ = 1.0f;
  glm::vec2 corner_{kStoredField.x, kStoredField.y};
};

// A formation marker's place in stored units, as the save writes it: on a field drawing its stored place, else its
// place in the canvas.
glm::vec2 FormationPosition(const RectTransform& marker);
void SetFormationPosition(RectTransform& marker, glm::vec2 stored);

// One formation marker: dragged inside the field drawing `mapTransform`. With `drawing` set the marker keeps its
// place in stored units and is drawn through the drawing's mapping; without, its place is its anchored position.
class DragPositionCharacter : public Component {
 public:
  Ref<Canvas> canvas;
  Ref<RectTransform> mapTransform;
  Ref<RectTransform> rectTransform;
  Ref<CanvasGroup> canvasGroup;
  UIRect canvasRect;
  Ref<FieldDrawing> drawing;

  void Awake() override;
  void OnPointerDown(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnTriggerEnter(Collider& other) override;

  // The marker's place in stored units, and moving it there (drawn through the drawing's mapping).
  glm::vec2 StoredPosition() const;
  void SetStoredPosition(glm::vec2 stored);

  // Where the marker's centre may stand: within the field's rectangle (in the units of its place: stored ones on
  // a drawing, anchored ones without).
  glm::vec2 KeptOnField(glm::vec2 place) const;
  // A drop that would cover another marker is moved aside, still on the drawing.
  void NudgeAside();

 private:
  // The marker's place in the units its bounds are kept in, and the layout units per one of them.
  glm::vec2 Place() const;
  void SetPlace(glm::vec2 place);
  float DrawnPerUnit() const;
  RectTransform* Rect() const;       // its own rectangle, also before it woke
  std::optional<glm::vec2> stored_;  // on a drawing, once placed
};

// The portrait of the squad slot's character on a formation marker (hidden while the slot is empty).
class MarkerPortrait : public Component {
 public:
  int slot = 0;
  Ref<Image> portrait;
  void Update() override;

 private:
  int shown_ = -1;
};

// An element that follows the pointer while dragged, with no bounds.
class DragDrop : public Component {
 public:
  Ref<Canvas> canvas;
  Ref<RectTransform> rectTransform;
  Ref<CanvasGroup> canvasGroup;

  void Awake() override;
  void OnPointerDown(PointerEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
};

// A slot that snaps an element dropped on it onto itself.
class ItemSlot : public Component {
 public:
  void OnDrop(PointerEventData& data) override;
};

}  // namespace brawl
