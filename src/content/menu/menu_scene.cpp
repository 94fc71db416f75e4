// Layout of the menu scene; texts and placement are screen content, the wiring is what the components need.
#include "content/menu/menu_scene.h"

#include "account/game_manager.h"
#include "account/login_manager.h"
#include "collection/card_database.h"
#include "collection/character_database.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas_switcher.h"
#include "platform/ui/widgets.h"
#include "rewards/utcp.h"

namespace brawl {
namespace {

GameObject& Child(Engine& e, const char* name, GameObject& parent, glm::vec2 pos, glm::vec2 size) {
  auto& o = e.CreateObject(name, &parent.transform());
  auto* r = o.AddComponent<RectTransform>();
  r->anchoredPosition = pos;
  r->sizeDelta = size;
  return o;
}

Text* Label(Engine& e, const char* name, GameObject& parent, glm::vec2 pos, std::string text, int size = 28) {
  auto& o = Child(e, name, parent, pos, {600, 60});
  auto* t = o.AddComponent<Text>();
  t->text = std::move(text);
  t->fontSize = size;
  return t;
}

Button* MakeButton(Engine& e, const char* name, GameObject& parent, glm::vec2 pos, std::string label) {
  auto& o = Child(e, name, parent, pos, {320, 80});
  o.AddComponent<Image>()->color = {0.2f, 0.5f, 0.9f, 1.0f};
  Label(e, "Label", o, {0, 0}, std::move(label));
  return o.AddComponent<Button>();
}

// The message panel belongs to the game manager's object, so it travels with it across scenes.
void BuildGameManager(Engine& e) {
  auto& root = e.CreateObject(menu::kGameManager);
  auto* gm = root.AddComponent<GameManager>();
  auto& canvas = e.CreateObject(menu::kMessageCanvas, &root.transform());
  canvas.AddComponent<Canvas>()->sortingOrder = 100;
  auto& panel = Child(e, menu::kAlertPanel, canvas, {0, 0}, {800, 400});
  panel.AddComponent<Image>()->color = {0, 0, 0, 0.8f};
  auto* text = Label(e, menu::kMessageText, panel, {0, 60}, "");
  auto* close = MakeButton(e, "CloseMessage", panel, {0, -120}, "OK");
  gm->messageText = text;
  gm->myCanvas = &canvas;
  gm->alertPanel = &panel;
  close->onClick.AddListener([ref = Ref<GameManager>(gm)] {
    if (ref) ref->HideMessage();
  });
  panel.SetActive(false);
  canvas.SetActive(false);
}

void BuildScreens(Engine& e) {
  auto& canvasObj = e.CreateObject(menu::kCanvas);
  canvasObj.AddComponent<Canvas>();

  auto& login = Child(e, menu::kCanvasLogin, canvasObj, {0, 0}, {1920, 1080});
  auto* loginGroup = login.AddComponent<CanvasGroup>();
  Label(e, "Title", login, {0, 300}, "Brawl", 64);
  auto* email = Child(e, menu::kEmailInput, login, {0, 120}, {600, 70}).AddComponent<InputField>();
  auto* name = Child(e, menu::kNameInput, login, {0, 20}, {600, 70}).AddComponent<InputField>();
  auto* signUp = MakeButton(e, menu::kButtonLogin, login, {0, -120}, "Sign up");
  auto& error = Child(e, menu::kErrorPanel, login, {0, -260}, {700, 200});
  error.AddComponent<Image>()->color = {0.6f, 0.1f, 0.1f, 0.9f};
  Label(e, "ErrorText", error, {0, 30}, "Sign-up failed. Check the connection and try again.", 24);
  auto* closeError = MakeButton(e, "CloseError", error, {0, -60}, "Close");

  auto& main = Child(e, menu::kCanvasMain, canvasObj, {0, 0}, {1920, 1080});
  auto* mainGroup = main.AddComponent<CanvasGroup>();
  mainGroup->Hide();
  Label(e, "Title", main, {0, 400}, "Main menu", 48);

  auto& lmObj = e.CreateObject(menu::kLoginManager);
  auto* switcher = lmObj.AddComponent<CanvasSwitcher>();
  auto* lm = lmObj.AddComponent<LoginManager>();
  lm->emailTxt = email;
  lm->nameTxt = name;
  lm->canvasSwitcher = switcher;
  lm->canvasLogin = loginGroup;
  lm->canvasMain = mainGroup;
  lm->errorMsg = &error;
  lm->buttonLogin = &signUp->gameObject();
  Ref<LoginManager> ref(lm);
  signUp->onClick.AddListener([ref] {
    if (ref) ref->SignUp();
  });
  closeError->onClick.AddListener([ref] {
    if (ref) ref->HideAlert();
  });
  error.SetActive(false);
}

}  // namespace

void BuildMenuScene(Engine& e) {
  Engine::BuildScope scope(e);
  BuildGameManager(e);
  // The coin reward channel outlives the menu, like the game manager.
  e.CreateObject(menu::kCoinRewardChannel).AddComponent<UTCP>();
  // The catalog and the squad outlive the menu, so the battle reads the player's upgrades and cards.
  e.CreateObject(menu::kCharacterDatabase).AddComponent<CharacterDatabase>();
  e.CreateObject(menu::kCardDatabase).AddComponent<CardDatabase>();
  BuildScreens(e);
}

void RegisterMenuScene(Engine& engine) { engine.RegisterScene(kMenuScene, kMenuSceneName, &BuildMenuScene); }

}  // namespace brawl
