// The chooser's character list: built once the catalog is there, without the characters already in the squad.
#include "collection/card_loader.h"

#include <string>

#include "collection/card_database.h"
#include "collection/character_database.h"
#include "collection/character_selection.h"
#include "platform/core/game_object.h"
#include "platform/log/log.h"
#include "platform/ui/widgets.h"

namespace brawl {
namespace {

// The stats strip of one chooser button, kept up to date as the player's upgrade stats arrive.
class FighterStats : public Component {
 public:
  Character character;
  Ref<Text> text;
  void Update() override {
    Text* t = text.get();
    if (!t) return;
    std::optional<CharacterStatus> upgrade;
    if (CharacterDatabase* db = CharacterDatabase::instance(engine()).get(); db && db->characterAdditionalStats)
      upgrade = db->GetCharacterAddtionalStat(character.id);
    t->text = CardLoader::StatsLine(character, upgrade);
  }
};

}  // namespace

std::string CardLoader::StatsLine(const Character& c, const std::optional<CharacterStatus>& upgrade) {
  const int attack = upgrade ? upgrade->defaultHitValue : c.defaultHitValue;
  const int health = upgrade && upgrade->defaultMaxHealth > 0 ? upgrade->defaultMaxHealth : c.defaultMaxHealth;
  return "ATK " + std::to_string(attack) + "   HP " + std::to_string(health);
}

void CardLoader::Awake() {
  if (!instance(engine())) instance(engine()) = self<CardLoader>();
}

void CardLoader::Start() { StartCoroutine(LoadCharacters()); }

void CardLoader::ReInit() { StartCoroutine(LoadCharacters()); }

void CardLoader::DeleteChilder() {
  for (auto& child : children)
    if (GameObject* o = child.get()) engine().Destroy(*o);
  children.clear();  // what is left are references to destroyed buttons
}

void CardLoader::ButtonClicked(int charID) {
  Log::Info("ButtonClicked " + std::to_string(charID));
  if (CharacterSelection* screen = CharacterSelection::instance(engine()).get()) screen->SelectCharacterForCard(charID);
}

Routine CardLoader::LoadCharacters() {
  auto catalogReady = [this] {
    CharacterDatabase* db = CharacterDatabase::instance(engine()).get();
    return db && db->DB_LOADED;
  };
  while (!catalogReady()) {
    co_await WaitForSeconds{1};
    Log::Info("still loadCharacters");
  }
  // From here to the end nothing waits, so two builds never interleave.
  DeleteChilder();
  CharacterDatabase& db = *CharacterDatabase::instance(engine());
  characters = db.characters.value_or(std::vector<Character>{});
  CardDatabase* squad = CardDatabase::instance(engine()).get();
  Transform* parent = ParentPanel ? &ParentPanel->transform() : nullptr;
  for (const Character& c : characters) {
    if (squad && squad->IsCharacterInUse(c.id)) continue;
    auto& button = engine().CreateObject("", parent);
    children.emplace_back(&button);
    button.AddComponent<RectTransform>()->sizeDelta = {kButtonWidth, kButtonHeight};
    // The button's own picture is opaque blue in the portrait's shape, so it lies wholly under the portrait
    // and no blue shows at its rounded corners.
    auto* back = button.AddComponent<Image>();
    back->color = {0, 0, 1, 1};
    back->SetSprite("CharIcon/" + c.icon);
    const int id = c.id;
    button.AddComponent<Button>()->onClick.AddListener(*this, [this, id] { ButtonClicked(id); });

    auto& icon = engine().CreateObject("", &button.transform());
    icon.AddComponent<RectTransform>()->sizeDelta = {kButtonWidth, kButtonHeight};
    icon.AddComponent<Image>()->SetSprite("CharIcon/" + c.icon);
    Log::Info("Char Icon " + c.icon);

    auto& label = engine().CreateObject("", &icon.transform());
    auto* labelRect = label.AddComponent<RectTransform>();
    labelRect->anchorMin = {0, 0};
    labelRect->anchorMax = {1, 0};
    labelRect->pivot = {0.5f, 0};
    labelRect->sizeDelta = {0, 40};
    // The name on a dark strip along the bottom of the picture, so it reads over any portrait.
    auto* strip = label.AddComponent<Image>();
    strip->color = {0.05f, 0.06f, 0.10f, 0.8f};
    strip->raycastTarget = false;
    auto* text = label.AddComponent<Text>();
    text->text = c.name;
    text->font = "Arial.ttf";
    text->fontSize = 24;
    text->bold = true;
    text->color = {0.96f, 0.96f, 0.98f, 1};

    // Attack and health on a strip along the top, so a fighter can be chosen by more than its face.
    auto& stats = engine().CreateObject("Stats", &icon.transform());
    auto* statsRect = stats.AddComponent<RectTransform>();
    statsRect->anchorMin = {0, 1};
    statsRect->anchorMax = {1, 1};
    statsRect->pivot = {0.5f, 1};
    statsRect->sizeDelta = {0, 36};
    auto* statsStrip = stats.AddComponent<Image>();
    statsStrip->color = {0.05f, 0.06f, 0.10f, 0.8f};
    statsStrip->raycastTarget = false;
    auto* statsText = stats.AddComponent<Text>();
    statsText->font = "Arial.ttf";
    statsText->fontSize = 22;
    statsText->bold = true;
    statsText->color = {1.0f, 0.82f, 0.3f, 1};
    auto* live = stats.AddComponent<FighterStats>();
    live->character = c;
    live->text = Ref<Text>(statsText);
    statsText->text = StatsLine(c, std::nullopt);
    icon.SetActive(true);
  }
}

}  // namespace brawl
