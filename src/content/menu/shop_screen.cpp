// The Shop screen: the coin counter, a rewarded video, the daily share and a coin refresh. Building it also
// puts a coin counter with the player's name on the main menu's top bar.
#include "content/menu/menu_screens.h"

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "rewards/ads_manager.h"
#include "rewards/social_share.h"

namespace brawl::menu {
namespace {

// A coin counter and the player's name, kept current by a CoinHelper.
CoinHelper* CoinBar(Engine& e, const char* name, Transform& parent, ui::Place place) {
  // Each call makes its own bar with its own CoinHelper, so the shop's counter and the main menu's
  // do not share labels and either can exist without the other.
  auto& bar = ui::Panel(e, name, parent, place, ui::colors::kPanelLight);
  ui::Picture(e, "CoinIcon", bar.transform(), ui::Place::BottomLeft({16, 10}, {60, 60}), "Icon/ic_coin");
  auto* helper = bar.AddComponent<CoinHelper>();
  // The loading text holds the place of the balance until the helper writes a real one.
  helper->myCoinInfo = Ref<Text>(ui::Label(e, "CoinText", bar.transform(), ui::Place::BottomLeft({90, 10}, {170, 60}),
                                           CoinHelper::kCoinLoading, 36, TextAnchor::MiddleLeft, ui::colors::kAccent));
  helper->myName = Ref<Text>(ui::Label(e, "NameText", bar.transform(), ui::Place::BottomRight({16, 10}, {240, 60}), "",
                                       30, TextAnchor::MiddleRight));
  return helper;
}

template <class C, class F>
void OnClick(Button& button, C* component, F action) {
  // The listener holds a Ref and looks the component up at each press, so a press after the
  // component is gone does nothing instead of calling through a dead pointer. The action is a
  // member function without arguments.
  button.onClick.AddListener([ref = Ref<C>(component), action] {
    if (C* c = ref.get()) (c->*action)();
  });
}

}  // namespace

ui::Screen BuildShopScreen(MenuContext& context) {
  Engine& e = context.engine;
  ui::Screen s = ui::MakeScreen(e, "ShopScreen", context.canvas, "Shop");
  Transform& root = s.root->transform();
  CoinBar(e, "ShopCoinBar", root, ui::Place::TopRight({24, 20}, {540, 80}));

  auto& panel = ui::Panel(e, "ShopPanel", root, ui::Place::At({0, -60}, {900, 620}));
  ui::Label(e, "Hint", panel.transform(), ui::Place::Top(30, {820, 80}), "Earn coins", 44)->bold = true;
  // The three controllers sit on the screen's root and are added before the controls, because the
  // listeners and the fields set below need their pointers.
  auto* ads = s.root->AddComponent<AdsManager>();
  auto* share = s.root->AddComponent<SocialShare>();
  auto* shop = s.root->AddComponent<ShopHelper>();

  auto* video = ui::MakeButton(e, "VideoButton", panel.transform(), ui::Place::Top(150, {640, 110}),
                               "Watch a video  +50", ui::colors::kGood);
  OnClick(*video, ads, &AdsManager::ShowAdsRewarded);
  auto* shareButton = ui::MakeButton(e, "ShareButton", panel.transform(), ui::Place::Top(290, {640, 110}),
                                     "Share the game  +50", ui::colors::kPrimary);
  OnClick(*shareButton, share, &SocialShare::ShareFB);
  // ShopHelper gets the share control and its caption as well, although the press itself goes to
  // SocialShare.
  shop->btnShareFB = Ref<Button>(shareButton);
  // The caption is the child "Text" that MakeButton creates. If it is not found, btnShareFBText
  // stays unset and the rest of the screen is still built.
  if (Transform* label = shareButton->transform().Find("Text"))
    shop->btnShareFBText = Ref<Text>(label->gameObject().GetComponent<Text>());
  auto* refresh = ui::MakeButton(e, "RefreshCoinButton", panel.transform(), ui::Place::Top(430, {640, 110}),
                                 "Refresh coins", ui::colors::kNeutral);
  OnClick(*refresh, shop, &ShopHelper::RefreshCoin);
  shop->btnRefreshCoin = Ref<Button>(refresh);
  shop->refreshCoinStatus =
      Ref<Text>(ui::Label(e, "RefreshCoinStatus", panel.transform(), ui::Place::Top(548, {820, 50}), "", 30,
                          TextAnchor::MiddleCenter, ui::colors::kTextDim));

  // The main menu's counter fills the top bar if there is one, otherwise it takes the menu's top
  // right corner, and with neither it is left out. The main menu must therefore fill in topBar or
  // mainMenu before it calls this builder.
  if (context.topBar)
    CoinBar(e, "MainCoinBar", *context.topBar, ui::Place::Fill());
  else if (context.mainMenu)
    CoinBar(e, "MainCoinBar", context.mainMenu->transform(), ui::Place::TopRight({24, 20}, {540, 80}));

  WireBack(context, s);
  // AttachMenuUtilities passes this group on to LogicalBusiness as panelShop, so the shop has to
  // be built before the utilities are attached.
  context.shop = s.group;
  return s;
}

}  // namespace brawl::menu
