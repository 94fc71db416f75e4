// The layout builders.
#include "content/ui/ui_builders.h"

#include "platform/ui/back_control.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"

namespace brawl::ui {

// The base of the other builders: each of them gets its object here, directly or through Panel, so
// the meaning of a Place is settled in this one function.
GameObject& Node(Engine& e, std::string name, Transform& parent, Place p) {
  auto& o = e.CreateObject(std::move(name), &parent);
  auto* r = o.AddComponent<RectTransform>();
  // A stretched node follows its parent's size, and pos is then the margin on each side. A margin
  // of {12, 4} gives a sizeDelta of {-24, -8}, so inside a 300 by 100 parent the node measures 276
  // by 92. The size, anchor and pivot of the Place are ignored.
  if (p.stretch) {
    r->anchorMin = {0, 0};
    r->anchorMax = {1, 1};
    r->sizeDelta = -2.0f * p.pos;
    r->anchoredPosition = {0, 0};
  } else {
    // With both anchors on one point the node does not grow with its parent, and sizeDelta is its
    // plain size.
    r->anchorMin = r->anchorMax = p.anchor;
    r->pivot = p.pivot;
    r->anchoredPosition = p.pos;
    r->sizeDelta = p.size;
  }
  return o;
}

GameObject& Panel(Engine& e, std::string name, Transform& parent, Place place, glm::vec4 color,
                  const std::string& sprite) {
  auto& o = Node(e, std::move(name), parent, place);
  auto* img = o.AddComponent<Image>();
  img->color = color;
  // Without a sprite name the image stays a plain rectangle in the given colour.
  if (!sprite.empty()) img->SetSprite(sprite);
  return o;
}

Text* Label(Engine& e, std::string name, Transform& parent, Place place, std::string text, int fontSize,
            TextAnchor align, glm::vec4 color) {
  auto& o = Node(e, std::move(name), parent, place);
  auto* t = o.AddComponent<Text>();
  t->text = std::move(text);
  t->fontSize = fontSize;
  t->alignment = align;
  t->color = color;
  return t;
}

Image* Picture(Engine& e, std::string name, Transform& parent, Place place, const std::string& sprite,
               glm::vec4 color) {
  auto& o = Node(e, std::move(name), parent, place);
  auto* img = o.AddComponent<Image>();
  img->color = color;
  img->preserveAspect = true;
  if (!sprite.empty()) img->SetSprite(sprite);
  return img;
}

Button* MakeButton(Engine& e, std::string name, Transform& parent, Place place, std::string label, glm::vec4 color,
                   int fontSize) {
  // The panel's Image is the button's face and the caption is a child named "Text". Screens that
  // change a caption later look that child up by name, so the name is part of the contract.
  auto& o = Panel(e, std::move(name), parent, place, color);
  Label(e, "Text", o.transform(), Place::Fill({12, 4}), std::move(label), fontSize, TextAnchor::MiddleCenter,
        colors::kText)
      ->bold = true;
  return o.AddComponent<Button>();
}

InputField* Field(Engine& e, std::string name, Transform& parent, Place place, std::string placeholder,
                  int characterLimit) {
  auto& o = Panel(e, std::move(name), parent, place, colors::kField);
  auto* f = o.AddComponent<InputField>();
  f->placeholder = std::move(placeholder);
  f->characterLimit = characterLimit;
  return f;
}

GameObject& List(Engine& e, std::string name, Transform& parent, Place place, LayoutKind kind, glm::vec2 cellSize,
                 glm::vec2 spacing) {
  // Two nested nodes: a masked frame of fixed size and the content that scrolls behind it. The
  // name is copied here, not moved, because it is needed again for the content, as in
  // "UpgradeListContent".
  auto& view = Panel(e, name, parent, place, glm::vec4(0, 0, 0, 0.18f));
  view.AddComponent<RectMask>();
  auto* scroll = view.AddComponent<ScrollRect>();
  auto& content = Node(e, name + "Content", view.transform(), Place::TopLeft({0, 0}, {0, 0}));
  auto* layout = content.AddComponent<LayoutGroup>();
  layout->kind = kind;
  layout->cellSize = cellSize;
  layout->spacing = spacing;
  // The gap between cells is used as the border too, so a spacing of {16, 16} also leaves 16
  // around the whole content.
  layout->padding = {spacing.x, spacing.x, spacing.y, spacing.y};
  // The content node is created with zero size, so it relies on the layout to grow it around its
  // children.
  layout->fitContent = true;
  scroll->content = content.GetComponent<RectTransform>();
  // Just one direction scrolls: sideways for a horizontal list, up and down for vertical lists and
  // grids.
  scroll->horizontal = kind == LayoutKind::Horizontal;
  scroll->vertical = kind != LayoutKind::Horizontal;
  // Callers get the content and not the frame, because children added to the frame would be
  // neither laid out nor scrolled.
  return content;
}

Screen MakeScreen(Engine& e, std::string name, Transform& parent, std::string title, bool withBack) {
  Screen s;
  auto& root = Panel(e, std::move(name), parent, Place::Fill(), colors::kBackdrop);
  s.root = &root;
  s.group = root.AddComponent<CanvasGroup>();
  auto& bar = Panel(e, "TitleBar", root.transform(), Place::Top(0, {1920, 120}), colors::kPanel);
  // Replaces the fixed width of 1920 from the Place with anchors on both upper corners. A
  // sizeDelta of {0, 120} then means exactly the parent's width and 120 high, whatever the canvas
  // measures.
  bar.GetComponent<RectTransform>()->anchorMin = {0, 1};
  bar.GetComponent<RectTransform>()->anchorMax = {1, 1};
  bar.GetComponent<RectTransform>()->sizeDelta = {0, 120};
  // The margin clears the back control, which ends at 24 + 200 = 224, and being equal on both
  // sides it keeps the title centred.
  Label(e, "Title", bar.transform(), Place::Fill({260, 0}), std::move(title), 52)->bold = true;
  if (withBack) {
    s.back =
        MakeButton(e, "BackButton", bar.transform(), Place::TopLeft({24, 20}, {200, 80}), "Back", colors::kNeutral);
    s.back->gameObject().AddComponent<BackControl>();
  }
  // The screen is still visible here and its back control does nothing yet; WireBack hides it and
  // connects the control.
  return s;
}

GameObject& Question(Engine& e, std::string name, Transform& parent, const std::string& question,
                     std::string confirmName, const std::string& confirmLabel, std::function<void()> onConfirm,
                     int fontSize, glm::vec2 size) {
  auto& panel = Panel(e, std::move(name), parent, Place::Fill(), colors::kShade);
  panel.AddComponent<ModalLayer>();
  auto& box = Panel(e, "Box", panel.transform(), Place::At({0, 0}, size));
  // The text area leaves room for the controls: a box of 900 by 520 gives 820 by 320, starting 40
  // below the top, so it ends 160 above the bottom while the controls reach up to 150. Only a font
  // size of 50 or more is set bold.
  Label(e, "Question", box.transform(), Place::Top(40, {size.x - 80, size.y - 200}), question, fontSize)->bold =
      fontSize >= 50;
  Ref<GameObject> ref(&panel);
  Button* stay =
      MakeButton(e, "Stay", box.transform(), Place::BottomRight({60, 50}, {300, 100}), "Stay", colors::kNeutral);
  stay->gameObject().AddComponent<BackControl>();
  stay->onClick.AddListener([ref] {
    if (GameObject* p = ref.get()) p->SetActive(false);
  });
  // Confirming runs the caller's function and nothing else, so the panel stays open unless that
  // function closes it or leaves the scene.
  MakeButton(e, std::move(confirmName), box.transform(), Place::BottomLeft({60, 50}, {300, 100}), confirmLabel,
             colors::kDanger)
      ->onClick.AddListener(std::move(onConfirm));
  // Starts hidden; the caller asks the question by activating the returned panel.
  panel.SetActive(false);
  return panel;
}

}  // namespace brawl::ui
