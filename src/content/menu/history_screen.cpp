// The History screen: one row per past battle in a scrolling list; the first row is the template of the rest.
#include "content/menu/history_screen.h"

#include "content/menu/menu_screens.h"
#include "map/history.h"
#include "platform/core/engine.h"

namespace brawl::menu {
namespace {

// A row: the result picture, "A Attack B", and "Success" or "Failed".
void BuildHistoryRow(GameObject& row) {
  Engine& e = row.engine();
  using ui::Place;
  auto* rect = row.AddComponent<RectTransform>();
  rect->sizeDelta = {1500, 110};
  row.AddComponent<Image>()->color = ui::colors::kPanelLight;
  auto* helper = row.AddComponent<HistoryHelper>();
  helper->iconResult = ui::Picture(e, "IconResult", row.transform(), Place::TopLeft({20, 15}, {80, 80}), "");
  helper->title =
      ui::Label(e, "Title", row.transform(), Place::TopLeft({130, 15}, {1000, 80}), "-", 36, TextAnchor::MiddleLeft);
  helper->result = ui::Label(e, "Result", row.transform(), Place::TopRight({30, 15}, {300, 80}), "", 36,
                             TextAnchor::MiddleRight, ui::colors::kAccent);
}

}  // namespace

ui::Screen BuildHistoryScreen(MenuContext& context) {
  Engine& e = context.engine;
  e.resources().RegisterTemplate(kHistoryRowTemplate, &BuildHistoryRow);
  ui::Screen s = ui::MakeScreen(e, kHistoryScreen, context.canvas, "History");
  auto& rows = ui::List(e, kHistoryList, s.root->transform(), ui::Place::Fill({160, 150}), LayoutKind::Vertical,
                        {0, 110}, {12, 12});
  GameObject* first = e.Instantiate(kHistoryRowTemplate, {0, 0, 0}, glm::quat(1, 0, 0, 0), &rows.transform());
  if (first) first->SetName(kHistoryFirstRow);
  auto* loader = e.CreateObject(kHistoryLoader, &s.root->transform()).AddComponent<HistoryLoader>();
  loader->history = first;
  loader->parent = &rows;
  loader->historyTemplate = e.resources().GetTemplate(kHistoryRowTemplate);
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
