// The Upgrades screen: a scrolling list with one upgrade panel per catalog character, and the coin balance.
#include "account/pref_keys.h"
#include "collection/character_additional_stats.h"
#include "collection/character_database.h"
#include "content/menu/menu_screens.h"
#include "platform/core/engine.h"
#include "platform/store/player_prefs.h"

namespace brawl::menu {
namespace {

// One panel: picture, name, attack line, the upgrade control and the note shown once it was used.
void BuildPanel(Engine& e, Transform& list, int characterId) {
  // The height of 220 repeats the cell height given to the list in BuildUpgradeScreen; change the
  // two together.
  auto& row = ui::Panel(e, "Upgrade" + std::to_string(characterId), list, ui::Place::At({0, 0}, {0, 220}),
                        ui::colors::kPanelLight);
  Transform& t = row.transform();
  auto* panel = row.AddComponent<CharacterAdditionalStats>();
  panel->character_id = characterId;
  panel->iconChar = Ref<Image>(ui::Picture(e, "Icon", t, ui::Place::TopLeft({24, 20}, {180, 180}), ""));
  panel->charnameInfo = Ref<Text>(ui::Label(e, "Name", t, ui::Place::TopLeft({240, 24}, {520, 60}),
                                            "Character " + std::to_string(characterId), 40, TextAnchor::MiddleLeft));
  panel->AttackStatInfo = Ref<Text>(ui::Label(e, "Attack", t, ui::Place::TopLeft({240, 96}, {520, 100}),
                                              "Attack: loading", 34, TextAnchor::MiddleLeft, ui::colors::kAccent));
  Button* upgrade = ui::MakeButton(e, "UpgradeButton", t, ui::Place::TopRight({40, 60}, {420, 100}),
                                   "Upgrade for 100 coins", ui::colors::kGood, 32);
  upgrade->onClick.AddListener(*panel, [panel] { panel->UpgradeCharacter(); });
  panel->upgradeButton = Ref<Button>(upgrade);
  auto* note = ui::Label(e, "Lines", t, ui::Place::TopRight({480, 60}, {320, 100}), "Upgrade asked for", 30,
                         TextAnchor::MiddleRight, ui::colors::kTextDim);
  // Kept as an object and not as a Text, because the note's wording is fixed and only its
  // visibility changes. It starts hidden.
  panel->lines = Ref<GameObject>(&note->gameObject());
  note->gameObject().SetActive(false);
}

// Lays the panels out once the catalog is there (it always comes: the built-in one stands in for the
// server's), and keeps the balance in view.
class UpgradeList : public Component {
 public:
  Ref<GameObject> content;
  Ref<Text> coins;

  void Start() override {
    // The panels wait for the catalog in a coroutine, while the balance does not depend on it: it
    // is shown with no delay and then refreshed every half second.
    StartCoroutine(Build());
    InvokeRepeating([this] { ShowCoins(); }, 0, 0.5);
  }

 private:
  Routine Build() {
    auto ready = [this] {
      // The database may not exist yet when this is first asked, so a null instance counts as not
      // ready, just like one that is still loading.
      CharacterDatabase* db = CharacterDatabase::instance(engine()).get();
      return db && db->DB_LOADED;
    };
    co_await WaitUntil{ready};
    // Looked up after the wait and not before it, since the list may have been destroyed in the
    // meantime; the coroutine then ends without building anything.
    GameObject* list = content.get();
    if (!list) co_return;
    Engine::BuildScope scope(engine());
    // value_or returns a copy of the catalog that lives as long as the loop, so building rows does
    // not depend on the database's own vector staying unchanged. A catalog without a value gives
    // an empty list and no panels.
    for (const Character& c : CharacterDatabase::instance(engine())->characters.value_or(std::vector<Character>{}))
      BuildPanel(engine(), list->transform(), c.id);
  }
  void ShowCoins() {
    // The balance is read from the stored preferences each time, so a purchase or reward shows
    // within half a second without telling this screen. A missing key reads as 0.
    if (Text* t = coins.get()) t->text = "Coins: " + std::to_string(PlayerPrefs(engine()).GetInt(keys::kPlayerCoin, 0));
  }
};

}  // namespace

ui::Screen BuildUpgradeScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "UpgradeScreen", context.canvas, "Upgrades");
  Transform& root = s.root->transform();
  auto* list = s.root->AddComponent<UpgradeList>();
  list->coins = Ref<Text>(ui::Label(e, "Coins", root, ui::Place::TopRight({60, 150}, {500, 60}), "Coins: 0", 38,
                                    TextAnchor::MiddleRight, ui::colors::kAccent));
  ui::Label(e, "Hint", root, ui::Place::TopLeft({60, 150}, {1200, 60}),
            "Each upgrade raises a character's attack by one", 34, TextAnchor::MiddleLeft, ui::colors::kTextDim);
  // The component receives the scrolling content node, under which Build adds one row per
  // character. Without it Build would stop after its wait and the screen would stay empty.
  list->content = Ref<GameObject>(
      &ui::List(e, "UpgradeList", root, ui::Place::Top(230, {1600, 800}), LayoutKind::Vertical, {0, 220}, {16, 16}));
  WireBack(context, s);
  return s;
}

}  // namespace brawl::menu
