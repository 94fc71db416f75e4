// The History screen: one row per past battle in a scrolling list; the first row is the template of the rest.
#include "content/menu/history_screen.h"

#include "content/menu/menu_screens.h"
#include "map/history.h"
#include "map/history_news.h"
#include "platform/core/engine.h"
#include "platform/ui/back_control.h"

namespace brawl::menu {
namespace {

HistoryLoader* LoaderOf(Engine& e) {
  GameObject* o = e.Find(kHistoryLoader);
  return o ? o->GetComponent<HistoryLoader>() : nullptr;
}

// A row: the result picture, "A Attack B", Watch and Revenge where they apply, and "Success" or "Failed" (with
// "Defence lost" or "Defence held" under it when the player defended).
void BuildHistoryRow(GameObject& row) {
  Engine& e = row.engine();
  using ui::Place;
  auto* rect = row.AddComponent<RectTransform>();
  rect->sizeDelta = {1500, 110};
  row.AddComponent<Image>()->color = ui::colors::kPanelLight;
  auto* helper = row.AddComponent<HistoryHelper>();
  helper->iconResult = ui::Picture(e, "IconResult", row.transform(), Place::TopLeft({20, 15}, {80, 80}), "");
  helper->title =
      ui::Label(e, "Title", row.transform(), Place::TopLeft({130, 15}, {660, 80}), "-", 36, TextAnchor::MiddleLeft);
  Button* watch = ui::MakeButton(e, kHistoryWatch, row.transform(), Place::TopRight({480, 15}, {200, 80}), "Watch",
                                 ui::colors::kPrimary, 32);
  Button* revenge = ui::MakeButton(e, kHistoryRevenge, row.transform(), Place::TopRight({250, 15}, {210, 80}),
                                   "Revenge", ui::colors::kDanger, 32);
  helper->result = ui::Label(e, "Result", row.transform(), Place::TopRight({30, 8}, {200, 62}), "", 36,
                             TextAnchor::MiddleRight, ui::colors::kAccent);
  // Beside the attack's result, on the rows the player defended: what it meant for them.
  helper->defenceNote = ui::Label(e, "DefenceNote", row.transform(), Place::TopRight({30, 68}, {200, 34}), "", 22,
                                  TextAnchor::MiddleRight, ui::colors::kTextDim);
  helper->watchButton = Ref<GameObject>(&watch->gameObject());
  helper->revengeButton = Ref<GameObject>(&revenge->gameObject());
  Ref<HistoryHelper> ref(helper);
  watch->onClick.AddListener(*helper, [ref, &e] {
    if (HistoryLoader* loader = LoaderOf(e); loader && ref) loader->Watch(*ref);
  });
  revenge->onClick.AddListener(*helper, [ref, &e] {
    if (HistoryLoader* loader = LoaderOf(e); loader && ref) (void)loader->Revenge(*ref);
  });
  watch->gameObject().SetActive(false);
  revenge->gameObject().SetActive(false);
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

void BuildDefenceMessage(MenuContext& context) {
  Engine& e = context.engine;
  using ui::Place;
  auto* news = e.CreateObject(kDefenceNews).AddComponent<DefenceNews>();
  news->menu = context.mainMenu;
  news->loader = LoaderOf(e);
  // A dialog over the main menu: the shade keeps the menu from taking presses while it shows.
  auto& panel = ui::Panel(e, kDefencePanel, context.canvas, Place::Fill(), ui::colors::kShade);
  panel.AddComponent<ModalLayer>();
  auto& box = ui::Panel(e, "Box", panel.transform(), Place::At({0, 0}, {1200, 520}), ui::colors::kPanel);
  ui::Label(e, "Title", box.transform(), Place::Top(40, {1100, 70}), "While you were away", 44)->bold = true;
  // The layout's text is the longest the message is measured by; the told battle's replaces it.
  news->messageText = Ref<Text>(ui::Label(e, kDefenceText, box.transform(), Place::Top(130, {1100, 190}),
                                          DefenceNews::Message("Pendekar Gunung", "Sekolah Harapan Bangsa", -50), 40,
                                          TextAnchor::MiddleCenter, ui::colors::kAccent));
  Ref<DefenceNews> ref(news);
  // Revenge and Close at the sides, Watch between them (where a battle without a replay leaves a gap that keeps
  // the box balanced).
  Button* watch =
      ui::MakeButton(e, kDefenceWatch, box.transform(), Place::Bottom(50, {320, 110}), "Watch", ui::colors::kPrimary);
  watch->onClick.AddListener(*news, [ref] {
    if (ref) ref->Watch();
  });
  ui::MakeButton(e, kDefenceRevenge, box.transform(), Place::BottomLeft({60, 50}, {320, 110}), "Revenge",
                 ui::colors::kDanger)
      ->onClick.AddListener(*news, [ref] {
        if (ref) (void)ref->Revenge();
      });
  Button* close = ui::MakeButton(e, kDefenceClose, box.transform(), Place::BottomRight({60, 50}, {320, 110}), "Close",
                                 ui::colors::kNeutral);
  close->gameObject().AddComponent<BackControl>();
  close->onClick.AddListener(*news, [ref] {
    if (ref) ref->Close();
  });
  news->panel = Ref<GameObject>(&panel);
  news->watchButton = Ref<GameObject>(&watch->gameObject());
  panel.SetActive(false);
}

}  // namespace brawl::menu
