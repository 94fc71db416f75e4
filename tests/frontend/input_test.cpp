// Input through synthetic SDL events: clicks, typing with a limit, the countdown drag of an attacker, a panel
// over a world collider, drag and drop onto a slot.
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "content/menu/menu_scene.h"
#include "formation/move_objects.h"
#include "frontend/drawn_game.h"
#include "frontend/settings/audio_settings.h"
#include "platform/input/pointer_input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/sdk/social.h"
#include "platform/ui/back_control.h"

namespace brawl {
namespace {

using testing::Centre;
using testing::PressKey;
using testing::PushMouse;

// Pumps the window's events into the engine and runs a frame.
void Frame(frontend::Frontend& fe, testing::TestGame& game) {
  // Polling comes first so that the frame already sees the events pushed before this call; the
  // other way round they would wait for the next one.
  fe.PollEvents();
  game.RunFrames(1);
}

// The move comes first so that the pointer is over the target when the button goes down. Press and
// release fall in separate frames, as they would with a real mouse.
void Click(frontend::Frontend& fe, testing::TestGame& game, glm::vec2 at) {
  PushMouse(SDL_MOUSEMOTION, at);
  PushMouse(SDL_MOUSEBUTTONDOWN, at);
  Frame(fe, game);
  PushMouse(SDL_MOUSEBUTTONUP, at);
  Frame(fe, game);
}

TEST(InputTest, ClickPressesTheSignUpButtonOnceAndTypedTextHonoursTheFieldLimit) {
  testing::AccountFixture f;
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  frontend::Frontend fe(f.game.engine());
  testing::OpenWindow(fe);
  auto* field = f.game.Find(menu::kNameInput)->GetComponent<InputField>();
  field->characterLimit = 5;
  // Typed text goes to the focused field, so the click has to come before the text event.
  Click(fe, f.game, Centre(testing::RectOf(field->gameObject())));
  ASSERT_TRUE(field->focused());
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "Budiman");
  SDL_PushEvent(&e);
  SDL_Event back{};
  back.type = SDL_KEYDOWN;
  back.key.keysym.sym = SDLK_BACKSPACE;
  SDL_PushEvent(&back);
  // Both events are handled in this one frame, in the order they were queued: "Budiman" is cut to
  // "Budim" by the limit of 5, then backspace leaves "Budi". Without the limit the result would be
  // "Budima".
  Frame(fe, f.game);
  EXPECT_EQ(field->text, "Budi");

  int clicks = 0;
  auto* button = f.game.Find(menu::kButtonLogin)->GetComponent<Button>();
  button->onClick.AddListener([&] { ++clicks; });
  Click(fe, f.game, Centre(testing::RectOf(button->gameObject())));
  // Two idle frames give a click that fires again time to show up in the count.
  f.game.RunFrames(2);
  EXPECT_EQ(clicks, 1);
}

TEST(InputTest, MMutesAndUnmutesTheSoundUnlessATextFieldTakesTheTypingAndF3ShowsTheFrameTime) {
  testing::AccountFixture f;
  RegisterMenuScene(f.game.engine());
  f.game.LoadScene(kMenuScene);
  f.game.RunFrames(1);
  frontend::Frontend fe(f.game.engine());
  testing::OpenWindow(fe);
  auto& audio = f.game->Service<AudioSettings>();
  // PressKey queues the key going down and up, so one call is one toggle and the second call
  // undoes the first.
  PressKey(SDLK_m);
  Frame(fe, f.game);
  EXPECT_TRUE(audio.muted());
  PressKey(SDLK_m);
  Frame(fe, f.game);
  EXPECT_FALSE(audio.muted());
  // Typing a name with an m in it mutes nothing.
  auto* field = f.game.Find(menu::kNameInput)->GetComponent<InputField>();
  Click(fe, f.game, Centre(testing::RectOf(field->gameObject())));
  ASSERT_TRUE(field->focused());
  PressKey(SDLK_m);
  Frame(fe, f.game);
  EXPECT_FALSE(audio.muted());

  EXPECT_FALSE(fe.showFrameTime());
  // The name field was focused just above and nothing has clicked away from it, so this also shows
  // that F3 works while typing holds back M.
  PressKey(SDLK_F3);
  Frame(fe, f.game);
  EXPECT_TRUE(fe.showFrameTime());
}

// A bare world with a tagged camera 5 up and 10 back, tilted 20 degrees down at the origin. The
// tests put their bodies there and add a canvas where they need one.
struct WorldAndPanel {
  testing::TestGame game;
  Camera* camera = nullptr;
  WorldAndPanel() {
    auto& cam = game->CreateObject("Cam");
    cam.SetTag("MainCamera");
    cam.transform().SetPosition({0, 5, -10});
    cam.transform().SetRotation(glm::angleAxis(glm::radians(20.0f), glm::vec3(1, 0, 0)));
    camera = cam.AddComponent<Camera>();
  }
  // The capsule is 2 high and centred 1 above the object, so the object's position is its feet and
  // a point 1 higher is its middle, which the tests aim at. It has no Rigidbody, so it doesn't
  // fall.
  GameObject& Body(const char* name, glm::vec3 at) {
    auto& o = game->CreateObject(name);
    o.transform().SetPosition(at);
    auto* c = o.AddComponent<CapsuleCollider>();
    c->radius = 0.5f;
    c->height = 2;
    c->center = {0, 1, 0};
    return o;
  }
  // Drops the depth and keeps the lower-left origin that PushMouse expects.
  glm::vec2 ScreenOf(glm::vec3 p) const {
    const glm::vec3 s = camera->WorldToScreenPoint(p);
    return {s.x, s.y};
  }
};

struct PressCounter : Component {
  int downs = 0;
  void OnMouseDown() override { ++downs; }
};

TEST(InputTest, PressAndMoveOnAnAttackerDragsItAlongX) {
  WorldAndPanel w;
  auto& attacker = w.Body("Attacker", {0, 0, 0});
  auto* move = attacker.AddComponent<MoveObjects>();
  // This world has no PositionSetter, so the camera is handed over directly.
  move->mainCamera = Ref<Camera>(w.camera);
  frontend::Frontend fe(w.game.engine());
  testing::OpenWindow(fe);
  w.game.RunFrames(1);
  const glm::vec2 start = w.ScreenOf({0, 1, 0});
  PushMouse(SDL_MOUSEMOTION, start);
  PushMouse(SDL_MOUSEBUTTONDOWN, start);
  Frame(fe, w.game);
  const glm::vec2 to = start + glm::vec2(200, 0);
  // The 200 pixels are covered in four steps of 50 with a frame after each, so the drag is
  // followed while the button is held and doesn't arrive as a single jump.
  for (int i = 1; i <= 4; ++i) {
    PushMouse(SDL_MOUSEMOTION, start + glm::vec2(50.0f * i, 0));
    Frame(fe, w.game);
  }
  PushMouse(SDL_MOUSEBUTTONUP, to);
  Frame(fe, w.game);
  const glm::vec3 p = attacker.transform().position();
  EXPECT_GT(p.x, 1.0f);  // moved right with the pointer
  EXPECT_NEAR(p.y, 0.0f, 1e-4f);
  // Projects the capsule's middle back to the screen: after a 200-pixel drag it must end within 40
  // pixels of the pointer.
  EXPECT_NEAR(w.ScreenOf(p + glm::vec3(0, 1, 0)).x, to.x, 40.0f);
}

// The same screen point is clicked twice, with and without the panel. The second click proves that
// the point does hit the body, so the zero count of the first one means the panel blocked it and
// not that the click missed.
TEST(InputTest, ClickOnAPanelOverAWorldColliderReachesOnlyThePanel) {
  WorldAndPanel w;
  auto& body = w.Body("Body", {0, 0, 0});
  auto* counter = body.AddComponent<PressCounter>();
  auto& canvas = w.game->CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  auto& panel = w.game->CreateObject("Panel", &canvas.transform());
  panel.AddComponent<RectTransform>()->sizeDelta = {1920, 1080};
  panel.AddComponent<Image>()->color = {0, 0, 0, 0.5f};
  int panelClicks = 0;
  panel.AddComponent<Button>()->onClick.AddListener([&] { ++panelClicks; });
  frontend::Frontend fe(w.game.engine());
  testing::OpenWindow(fe);
  w.game.RunFrames(1);
  const glm::vec2 at = w.ScreenOf({0, 1, 0});
  Click(fe, w.game, at);
  EXPECT_EQ(panelClicks, 1);
  EXPECT_EQ(counter->downs, 0);
  // Without the panel, the same click reaches the body.
  panel.SetActive(false);
  Click(fe, w.game, at);
  EXPECT_EQ(counter->downs, 1);
}

// The handlers are empty because the test judges the drag from the slot's side.
struct Dragged : Component {
  void OnBeginDrag(PointerEventData&) override {}
  void OnDrag(PointerEventData&) override {}
  void OnEndDrag(PointerEventData&) override {}
};
// Keeps a count besides the object, so a drop delivered twice is noticed. The pointer is not owned
// and holds good only while the dragged object lives.
struct Slot : Component {
  GameObject* dropped = nullptr;
  int drops = 0;
  void OnDrop(PointerEventData& data) override {
    ++drops;
    dropped = data.pointerDrag.get();
  }
};

TEST(InputTest, DragAndDropOnASlotCallsItsDropHandlerWithTheDraggedObject) {
  testing::TestGame game;
  auto& canvas = game->CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  // Both rectangles are 200 wide and centred at -500 and 500, so they don't overlap and the card
  // has to be carried across the gap.
  auto place = [&](const char* name, glm::vec2 pos) -> GameObject& {
    auto& o = game->CreateObject(name, &canvas.transform());
    auto* r = o.AddComponent<RectTransform>();
    r->anchoredPosition = pos;
    r->sizeDelta = {200, 200};
    o.AddComponent<Image>();
    return o;
  };
  auto& card = place("Card", {-500, 0});
  card.AddComponent<Dragged>();
  auto& slotObject = place("Slot", {500, 0});
  auto* slot = slotObject.AddComponent<Slot>();
  frontend::Frontend fe(game.engine());
  testing::OpenWindow(fe);
  game.RunFrames(1);
  // RectOf fits the canvases to the window first, so both centres are in the window's pixels and
  // can be fed to the mouse events.
  const glm::vec2 from = Centre(testing::RectOf(card));
  const glm::vec2 to = Centre(testing::RectOf(slotObject));
  PushMouse(SDL_MOUSEMOTION, from);
  PushMouse(SDL_MOUSEBUTTONDOWN, from);
  Frame(fe, game);
  for (int i = 1; i <= 5; ++i) {
    // Dividing by 5.0f keeps the fraction; with integers it would be 0 until the last step. The
    // fifth step is exactly the slot's centre, so the pointer is already there when the button is
    // released.
    PushMouse(SDL_MOUSEMOTION, from + (to - from) * (i / 5.0f));
    Frame(fe, game);
  }
  PushMouse(SDL_MOUSEBUTTONUP, to);
  Frame(fe, game);
  EXPECT_EQ(slot->drops, 1);
  EXPECT_EQ(slot->dropped, &card);
}

TEST(InputTest, EscapePressesTheBackControlOfTheTopmostShownScreenOnly) {
  testing::TestGame game;
  std::vector<std::string> pressed;
  // Builds a canvas with a panel and a back button that records the screen's name. The listener
  // outlives this call, so it copies the name pointer, which refers to a string literal, and holds
  // the list by reference.
  auto screen = [&](const char* name, int order, bool shown) {
    auto& canvas = game->CreateObject(name);
    canvas.AddComponent<Canvas>()->sortingOrder = order;
    auto& panel = game->CreateObject(std::string(name) + "Panel", &canvas.transform());
    panel.AddComponent<RectTransform>()->sizeDelta = {800, 600};
    auto* group = panel.AddComponent<CanvasGroup>();
    if (!shown) group->Hide();
    auto& back = game->CreateObject("BackButton", &panel.transform());
    back.AddComponent<RectTransform>();
    back.AddComponent<Image>();
    back.AddComponent<Button>()->onClick.AddListener([&pressed, name] { pressed.push_back(name); });
    back.AddComponent<BackControl>();
  };
  screen("Menu", 0, true);
  screen("Squad", 5, true);
  screen("Shop", 9, false);  // above the others, but hidden
  frontend::Frontend fe(game.engine());
  testing::OpenWindow(fe);
  game.RunFrames(1);
  SDL_Event esc{};
  esc.type = SDL_KEYDOWN;
  esc.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&esc);
  Frame(fe, game);
  // Squad at order 5 beats Menu at 0, and Shop at 9 doesn't count because it is hidden. Comparing
  // the whole list also proves that no other back button was pressed.
  EXPECT_EQ(pressed, std::vector<std::string>{"Squad"});
}

}  // namespace
}  // namespace brawl

namespace brawl {
namespace {

// "Copy link" in the share dialog puts the link on the desktop's clipboard, read back through SDL.
TEST(InputTest, CopyLinkFillsTheSystemClipboard) {
  testing::TestGame game;
  frontend::Frontend fe(game.engine());
  // SDL's clipboard needs its video part running, so the window is opened before the clipboard is
  // used.
  testing::OpenWindow(fe);
  SDL_SetClipboardText("");
  sdk::DesktopShareProvider share(game.engine());
  std::string how;
  // The result arrives through the callback, which writes into a local, so it can be checked once
  // the copy button has been clicked.
  share.ShareLink("https://example.invalid/brawl", "", "", "", [&](sdk::ShareResult r) { how = r.postId; });
  GameObject* copy = game.Find(sdk::kShareCopy);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->GetComponent<Button>()->Click());
  EXPECT_EQ(how, "clipboard");
  char* text = SDL_GetClipboardText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "https://example.invalid/brawl");
  // SDL hands over its own allocated copy, which the caller must free. The comparison above is an
  // EXPECT, so a mismatch still reaches this line.
  SDL_free(text);
}

}  // namespace
}  // namespace brawl
