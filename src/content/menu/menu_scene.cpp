// Layout of the menu scene; texts and placement are screen content, the wiring is what the components need.
#include "content/menu/menu_scene.h"

#include <memory>

#include "account/game_manager.h"
#include "account/login_manager.h"
#include "account/pref_keys.h"
#include "collection/audio_helper.h"
#include "collection/card_database.h"
#include "collection/character_additional_stats.h"
#include "collection/character_database.h"
#include "content/menu/history_screen.h"
#include "content/menu/menu_screens.h"
#include "map/squad_check.h"
#include "platform/core/engine.h"
#include "platform/render/audio_source.h"
#include "platform/store/player_prefs.h"
#include "platform/ui/back_control.h"
#include "platform/ui/canvas_switcher.h"
#include "platform/ui/widgets.h"
#include "rewards/utcp.h"

namespace brawl {
namespace {

// On the message panel while the server does not know the stored account: the way to a fresh sign-up, which
// keeps the old identity aside.
class AfreshOffer : public Component {
 public:
  Ref<GameManager> gm;
  Ref<GameObject> button;
  void Update() override {
    if (GameObject* b = button.get()) b->SetActive(gm && gm->accountUnknown());
  }
};

// The message panel belongs to the game manager's object, so it travels with it across scenes; its canvas is
// drawn above every other one, and its shade keeps the screens beneath from taking presses while it shows.
void BuildGameManager(Engine& e) {
  auto& root = e.CreateObject(menu::kGameManager);
  auto* gm = root.AddComponent<GameManager>();
  auto& canvas = e.CreateObject(menu::kMessageCanvas, &root.transform());
  canvas.AddComponent<Canvas>()->sortingOrder = 100;
  auto& panel = ui::Panel(e, menu::kAlertPanel, canvas.transform(), ui::Place::Fill(), ui::colors::kShade);
  panel.AddComponent<ModalLayer>();
  auto& box = ui::Panel(e, "MessageBox", panel.transform(), ui::Place::At({0, 0}, {1000, 440}));
  gm->messageText =
      Ref<Text>(ui::Label(e, menu::kMessageText, box.transform(), ui::Place::Top(40, {920, 240}), "", 40));
  Button* close = ui::MakeButton(e, "CloseMessage", box.transform(), ui::Place::Bottom(40, {260, 100}), "OK");
  close->gameObject().AddComponent<BackControl>();
  gm->myCanvas = Ref<GameObject>(&canvas);
  gm->alertPanel = Ref<GameObject>(&panel);
  close->onClick.AddListener(*gm, [gm] { gm->HideMessage(); });
  Button* afresh =
      ui::MakeButton(e, menu::kSignUpAfreshButton, box.transform(),
                     ui::Place{{310, 40}, {320, 100}, {0.5f, 0}, {0.5f, 0}}, "New account", ui::colors::kAccent);
  afresh->onClick.AddListener(*gm, [gm] { gm->SignUpAfresh(); });
  auto* offer = box.AddComponent<AfreshOffer>();
  offer->gm = Ref<GameManager>(gm);
  offer->button = Ref<GameObject>(&afresh->gameObject());
  afresh->gameObject().SetActive(false);
  panel.SetActive(false);
  canvas.SetActive(false);
}

// The player's name and balance on the main menu, read from the preference store twice a second.
class PlayerBadge : public Component {
 public:
  Ref<Text> nameText;
  Ref<Text> coinText;
  void Start() override {
    InvokeRepeating([this] { Show(); }, 0, 0.5);
  }

 private:
  void Show() {
    PlayerPrefs prefs(engine());
    if (Text* t = nameText.get()) t->text = prefs.GetString(keys::kPlayerName);
    if (Text* t = coinText.get()) t->text = "Coins: " + std::to_string(prefs.GetInt(keys::kPlayerCoin, 0));
  }
};

// A player who signs up in this run had no id when the scene started, so neither their squad nor their
// stats were loaded: both are loaded once the account exists, and the upgrade panels fill again.
class AfterSignUp : public Component {
 public:
  void Start() override {
    if (!PlayerPrefs(engine()).HasKey(keys::kPlayerId)) StartCoroutine(Watch());
  }

 private:
  Routine Watch() {
    co_await WaitUntil{[this] {
      GameManager* gm = GameManager::instance(engine()).get();
      return gm && gm->getPlayerId() > 0;
    }};
    if (CardDatabase* squad = CardDatabase::instance(engine()).get()) squad->GetFromDB();
    if (CharacterDatabase* db = CharacterDatabase::instance(engine()).get())
      db->StartCoroutine(db->GetAdditionalStat());
    for (CharacterAdditionalStats* panel : engine().FindObjectsOfType<CharacterAdditionalStats>())
      panel->StartCoroutine(panel->LoadCharacters());
  }
};

CanvasGroup* BuildSignUp(Engine& e, Transform& canvas, LoginManager& lm) {
  auto& login = ui::Panel(e, menu::kCanvasLogin, canvas, ui::Place::Fill(), ui::colors::kBackdrop);
  Transform& t = login.transform();
  auto* group = login.AddComponent<CanvasGroup>();
  ui::Label(e, "Title", t, ui::Place::Top(160, {1200, 140}), "Brawl", 110)->bold = true;
  ui::Label(e, "Hint", t, ui::Place::At({0, 200}, {1200, 60}), "Pick a name to sign up; the account is made for you",
            34, TextAnchor::MiddleCenter, ui::colors::kTextDim);
  lm.emailTxt =
      Ref<InputField>(ui::Field(e, menu::kEmailInput, t, ui::Place::At({0, 110}, {700, 80}), "E-mail (made for you)"));
  lm.nameTxt = Ref<InputField>(ui::Field(e, menu::kNameInput, t, ui::Place::At({0, 10}, {700, 80}), "Your name"));
  Button* signUp =
      ui::MakeButton(e, menu::kButtonLogin, t, ui::Place::At({0, -120}, {420, 110}), "Sign up", ui::colors::kGood, 40);
  auto& error = ui::Panel(e, menu::kErrorPanel, t, ui::Place::At({0, -330}, {900, 220}), ui::colors::kDanger);
  ui::Label(e, "ErrorText", error.transform(), ui::Place::Top(20, {860, 100}),
            "Sign-up failed. Check the connection and try again.", 32);
  Button* closeError = ui::MakeButton(e, "CloseError", error.transform(), ui::Place::Bottom(20, {240, 80}), "Close",
                                      ui::colors::kNeutral);
  lm.canvasLogin = Ref<CanvasGroup>(group);
  lm.errorMsg = Ref<GameObject>(&error);
  lm.buttonLogin = Ref<GameObject>(&signUp->gameObject());
  signUp->onClick.AddListener(lm, [&lm] { lm.SignUp(); });
  closeError->onClick.AddListener(lm, [&lm] { lm.HideAlert(); });
  error.SetActive(false);
  return group;
}

// The menu's named sounds ("reward", "error" and the default one).
void BuildSounds(Engine& e) {
  auto& o = e.CreateObject(menu::kAudioHelper);
  auto* helper = o.AddComponent<AudioHelper>();
  auto source = [&](const char* name, const char* clip) {
    auto* s = e.CreateObject(name, &o.transform()).AddComponent<AudioSource>();
    s->clip = e.resources().Load<AudioClip>(clip);
    if (!s->clip) s->clip = std::make_shared<AudioClip>(AudioClip{clip, 1.0});
    return Ref<AudioSource>(s);
  };
  helper->reward = source("RewardSound", "Sound/reward");
  helper->errorAudio = source("ErrorSound", "Sound/error");
  helper->defaultAudio = source("DefaultSound", "Sound/click");
  // The menu's music, for as long as the menu is open.
  if (AudioSource* music = source("MenuMusic", "Sound/menu_music").get()) {
    music->loop = true;
    music->Play();
  }
}

void BuildScreens(Engine& e) {
  auto& canvasObj = e.CreateObject(menu::kCanvas);
  canvasObj.AddComponent<Canvas>();
  Transform& canvas = canvasObj.transform();

  auto& lmObj = e.CreateObject(menu::kLoginManager);
  auto* switcher = lmObj.AddComponent<CanvasSwitcher>();
  auto* lm = lmObj.AddComponent<LoginManager>();
  lmObj.AddComponent<AfterSignUp>();
  lm->canvasSwitcher = Ref<CanvasSwitcher>(switcher);
  BuildSignUp(e, canvas, *lm);

  // The main menu: who is playing, the balance, and one control per screen.
  auto& main = ui::Panel(e, menu::kCanvasMain, canvas, ui::Place::Fill(), ui::colors::kBackdrop);
  Transform& m = main.transform();
  auto* mainGroup = main.AddComponent<CanvasGroup>();
  mainGroup->Hide();
  lm->canvasMain = Ref<CanvasGroup>(mainGroup);
  ui::Label(e, "Title", m, ui::Place::Top(40, {1000, 140}), "Brawl", 96)->bold = true;
  auto* badge = main.AddComponent<PlayerBadge>();
  auto& bar = ui::Panel(e, "PlayerBar", m, ui::Place::Top(200, {1640, 100}), ui::colors::kPanel);
  badge->nameText = Ref<Text>(ui::Label(e, menu::kPlayerName, bar.transform(), ui::Place::TopLeft({30, 10}, {900, 80}),
                                        "", 44, TextAnchor::MiddleLeft));
  badge->coinText = Ref<Text>(ui::Label(e, menu::kPlayerCoin, bar.transform(), ui::Place::TopRight({30, 10}, {600, 80}),
                                        "Coins: 0", 44, TextAnchor::MiddleRight, ui::colors::kAccent));
  // What a player sees in this bar is the coin display (the shop builds it over the bar: coins and name); the
  // badge's own lines stay unseen, the mirror as drivers and tests read it at once.
  badge->coinText->gameObject().SetActive(false);
  badge->nameText->gameObject().SetActive(false);

  menu::MenuContext context{e, canvas, switcher, mainGroup};
  context.coinText = badge->coinText.get();
  context.topBar = &bar.transform();
  struct Control {
    const char* name;
    const char* label;
    glm::vec4 color;
  };
  const Control controls[] = {
      {menu::kSquadButton, "Squad", ui::colors::kPrimary},
      {menu::kFormationButton, "Formation", ui::colors::kPrimary},
      {menu::kUpgradesButton, "Upgrades", ui::colors::kPrimary},
      {menu::kMapButton, "Map", ui::colors::kAccent},
      {menu::kRandomAttackButton, "Random attack", ui::colors::kDanger},
      {menu::kHistoryButton, "History", ui::colors::kNeutral},
      {menu::kShopButton, "Shop", ui::colors::kGood},
      {menu::kLobbyButton, "Lobby", ui::colors::kNeutral},
  };
  Button* buttons[8] = {};
  for (int i = 0; i < 8; ++i) {
    const glm::vec2 at{(static_cast<float>(i % 4) - 1.5f) * 440.0f, i < 4 ? 20.0f : -200.0f};
    buttons[i] =
        ui::MakeButton(e, controls[i].name, m, ui::Place::At(at, {400, 180}), controls[i].label, controls[i].color, 44);
  }
  context.randomAttack = buttons[4];

  auto opens = [&context](Button* control, ui::Screen screen) { menu::WireOpen(context, *control, screen); };
  ui::Screen squadScreen = menu::BuildSquadScreen(context);
  context.squadScreen = squadScreen.group;
  // Sent here from the map to fill an empty squad: the Squad screen opens as soon as the main menu shows.
  if (TakeSquadScreenAsk(e)) {
    auto* open = main.AddComponent<OpenOnceShown>();
    open->menu = Ref<CanvasGroup>(mainGroup);
    open->screen = Ref<CanvasGroup>(squadScreen.group);
    open->switcher = Ref<CanvasSwitcher>(switcher);
  }
  opens(buttons[0], squadScreen);
  opens(buttons[1], menu::BuildFormationScreen(context));
  opens(buttons[2], menu::BuildUpgradeScreen(context));
  opens(buttons[5], menu::BuildHistoryScreen(context));
  ui::Screen shop = menu::BuildShopScreen(context);
  context.shop = shop.group;
  opens(buttons[6], shop);
  opens(buttons[7], menu::BuildLobbyScreen(context));
  opens(ui::MakeButton(e, menu::kSettingsButton, m, ui::Place::TopLeft({40, 50}, {220, 80}), "Settings",
                       ui::colors::kNeutral, 32),
        menu::BuildSettingsScreen(context));
  // The map is a scene of its own; an absent one is logged by the scene loader and the menu stays.
  buttons[3]->onClick.AddListener(*buttons[3], [&e] { e.LoadScene(menu::kMapSceneName); });
  menu::BuildRandomAttackPanel(context);
  menu::AttachMenuUtilities(context);
  // A lost defence is told once the menu shows, from the history screen's lists.
  menu::BuildDefenceMessage(context);

  // Escape with nothing to close asks whether to quit the game.
  auto& quit =
      ui::Question(e, menu::kQuitPanel, canvas, "Quit brawl?", menu::kQuitButton, "Quit", [&e] { e.RequestQuit(); });
  Ref<GameObject> quitRef(&quit);
  canvas.gameObject().AddComponent<EscapeAnswer>()->panel = quitRef;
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
  BuildSounds(e);
  BuildScreens(e);
}

void RegisterMenuScene(Engine& engine) { engine.RegisterScene(kMenuScene, kMenuSceneName, &BuildMenuScene); }

}  // namespace brawl
