// LoginManager against the stub server: first-run reset, returning player, sign-up and its failures.
#include <gtest/gtest.h>

#include <filesystem>

#include <map>

#include "account/login_manager.h"
#include "account/pref_keys.h"
#include "account/account_fixture.h"
#include "platform/core/engine.h"

namespace brawl {
namespace {

using testing::AccountFixture;
using testing::StubReply;

// Handles a test needs to drive and inspect the login screen. Both pointers refer to components
// created in the engine passed to MakeScreen, so a Screen must not be used after the fixture that
// holds that engine is gone.
struct Screen {
  LoginManager* lm;
  Button* button;
};

// Builds the smallest scene LoginManager can work in and wires its public fields by hand. The
// scope stays open until the function returns, so the fields are set before it closes. Stores must
// be seeded before this call: the first-run test sees the reset finished as soon as it returns,
// without running a frame.
Screen MakeScreen(Engine& e) {
  Engine::BuildScope scope(e);
  auto& canvas = e.CreateObject("Canvas");
  auto& login = e.CreateObject("CanvasLogin", &canvas.transform());
  auto& main = e.CreateObject("CanvasMain", &canvas.transform());
  auto* mainGroup = main.AddComponent<CanvasGroup>();
  // The main menu starts hidden, so a test that later finds it visible knows the manager switched
  // to it.
  mainGroup->Hide();
  auto& button = e.CreateObject("ButtonLogin", &login.transform());
  auto& error = e.CreateObject("ErrorPanel", &login.transform());
  auto& lmObj = e.CreateObject("LoginManager");
  auto* lm = lmObj.AddComponent<LoginManager>();
  lm->canvasSwitcher = lmObj.AddComponent<CanvasSwitcher>();
  lm->canvasLogin = login.AddComponent<CanvasGroup>();
  lm->canvasMain = mainGroup;
  lm->emailTxt = e.CreateObject("EmailInput", &login.transform()).AddComponent<InputField>();
  lm->nameTxt = e.CreateObject("NameInput", &login.transform()).AddComponent<InputField>();
  lm->errorMsg = &error;
  lm->buttonLogin = &button;
  auto* b = button.AddComponent<Button>();
  // The listener captures the pointer by value because the local variable is gone by the time a
  // test presses the button. A successful Click therefore runs the same SignUp path as a player's
  // press.
  b->onClick.AddListener([lm] { lm->SignUp(); });
  // The panel starts inactive, so finding it active later shows that a failure was reported.
  error.SetActive(false);
  return {lm, b};
}

// An empty string passes too, since there is no character to reject. Callers therefore check the
// length separately.
bool OnlyAlphabet(const std::string& s) { return s.find_first_not_of(LoginManager::kAlphabet) == std::string::npos; }

TEST(LoginManagerTest, FirstRunResetEmptiesAStoreWithoutTheMarker) {
  AccountFixture f;
  // The marker kFixingRegister is deliberately left unset here. Its absence is what makes the
  // manager treat the rest of the seeded data as something to discard.
  f.prefs->SetInt(keys::kPlayerId, 42);
  f.prefs->SetInt(keys::kPlayerCoin, 300);
  f.creds->Set(keys::kPlayerPassword, "Secr3tPw");
  f.creds->Set(kSessionCredential, f.stub.url() + " 00ff");
  auto s = MakeScreen(f.game.engine());
  EXPECT_FALSE(f.creds->Has(kSessionCredential));  // the session went with the discarded identity
  EXPECT_EQ(f.game.engine().Service<HttpClient>().sessionCookie(), "");
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerId));
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerCoin));
  EXPECT_FALSE(f.creds->Has(keys::kPlayerPassword));
  // The reset leaves the marker at 1, which is the value the next test seeds to be taken for a
  // returning player. Without it, a later start would wipe the identity again.
  EXPECT_EQ(f.prefs->GetInt(keys::kFixingRegister), 1);
  EXPECT_TRUE(f.game.Logged("satu nusa"));
  EXPECT_EQ(s.lm->state(), LoginManager::State::Idle);
  EXPECT_FALSE(s.lm->canvasMain->IsVisible());
  EXPECT_TRUE(s.lm->canvasLogin->IsVisible());
}

TEST(LoginManagerTest, ReturningPlayerGoesStraightToTheMainMenuWithoutARequest) {
  AccountFixture f;
  // Without this marker the reset would discard the id and name seeded below, and the test would
  // end on the login screen.
  f.prefs->SetInt(keys::kFixingRegister, 1);
  f.prefs->SetInt(keys::kPlayerId, 42);
  f.prefs->SetString(keys::kPlayerName, "Budi");
  auto s = MakeScreen(f.game.engine());
  f.game.RunFrames(3);
  EXPECT_EQ(s.lm->state(), LoginManager::State::Main);
  EXPECT_TRUE(s.lm->canvasMain->IsVisible());
  EXPECT_FALSE(s.lm->canvasLogin->IsVisible());
  EXPECT_FALSE(s.button->Click());  // the hidden screen takes no presses
  EXPECT_TRUE(f.stub.requests().empty());
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Budi");
}

TEST(LoginManagerTest, SignUpSendsGeneratedCredentialsAndStoresTheAnswer) {
  AccountFixture f;
  // The server names a player who typed no name.
  f.stub.Reply(
      "/players/signup",
      StubReply::Json(R"({"id":17,"name":"Server Name","email":"{form:email}","password":"SrvPass1","coin":100})"));
  auto s = MakeScreen(f.game.engine());
  s.lm->nameTxt->Type("");  // an empty name goes out as an empty field
  ASSERT_TRUE(s.button->Click());
  // No frame has run since the click, so SignUp itself must hide the button and enter Waiting
  // before it returns. That keeps a second press from starting another sign-up while the first is
  // pending.
  EXPECT_FALSE(s.lm->buttonLogin->activeSelf());
  EXPECT_EQ(s.lm->state(), LoginManager::State::Waiting);
  // The wait ends on leaving Waiting for whatever state comes next, not on reaching Main. A failed
  // sign-up then shows up in the state check below instead of as a timeout.
  ASSERT_TRUE(f.RunUntil([&] { return s.lm->state() != LoginManager::State::Waiting; }));

  auto got = f.stub.requestsTo("/players/signup");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].FieldNames(), (std::vector<std::string>{"email", "name", "password"}));
  const std::string email = got[0].Field("email"), password = got[0].Field("password");
  // The generated address is three letters, '@' and three letters, so 3 + 1 + 3 = 7 characters
  // with '@' at index 3. Joining substr(0, 3) and substr(4) drops the '@' and leaves the six
  // letters for the alphabet check.
  ASSERT_EQ(email.size(), 7u);
  EXPECT_EQ(email[3], '@');
  EXPECT_TRUE(OnlyAlphabet(email.substr(0, 3) + email.substr(4)));
  EXPECT_EQ(password.size(), 8u);
  EXPECT_TRUE(OnlyAlphabet(password));
  EXPECT_EQ(got[0].Field("name"), "");

  EXPECT_EQ(s.lm->state(), LoginManager::State::Main);
  EXPECT_TRUE(s.lm->canvasMain->IsVisible());
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerId), 17);
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerName), "Server Name");
  // The stub echoes the submitted e-mail, so the stored one must equal the one sent. The name and
  // password come from the answer instead: "SrvPass1" replaces the generated password.
  EXPECT_EQ(f.prefs->GetString(keys::kPlayerEmail), email);
  EXPECT_EQ(f.prefs->GetInt(keys::kPlayerCoin), 100);
  EXPECT_EQ(f.creds->Get(keys::kPlayerPassword), "SrvPass1");
  // The password belongs in the credential store alone and must not be copied to the plain
  // preferences.
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerPassword));
  // Neither the generated password nor the one the server answered with may appear in a log line.
  for (auto& line : f.game.LogTexts()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find("SrvPass1"), std::string::npos) << line;
  }
}

// Each case makes two attempts on one screen: the first gets the faulty reply and must end in
// Error with nothing stored, the second gets a good reply and must reach Main.
TEST(LoginManagerTest, FailedOrEmptySignUpShowsTheErrorAndLetsThePlayerTryAgain) {
  struct Case {
    const char* what;
    StubReply reply;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"HTTP error", StubReply::Status(409, "e-mail taken"), " _network error "},
      {"dropped", StubReply::Drop(), " _network error "},
      {"id 0", StubReply::Json(R"({"id":0,"name":"x","coin":100})"), "sign-up answer carries no account"},
      {"no id", StubReply::Json(R"({"name":"x"})"), "sign-up answer carries no account"},
      {"not JSON", StubReply::Text("<html>busy</html>"), "sign-up answer cannot be read"},
      // An answer about another account than the one asked for is not adopted.
      {"another e-mail", StubReply::Json(R"({"id":1,"name":"{form:name}","email":"x@y","password":"p","coin":1})"),
       "sign-up answer is not about the account that was asked for"},
      {"another name", StubReply::Json(R"({"id":1,"name":"Mallory","email":"{form:email}","password":"p","coin":1})"),
       "sign-up answer is not about the account that was asked for"},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps stored values, log lines and request counts from leaking into
    // the next one.
    AccountFixture f;
    // This reply serves the first request and the general one below serves the second, so the
    // retry succeeds without touching the stub in between.
    f.stub.ReplyOnce("/players/signup", c.reply);
    f.stub.Reply("/players/signup",
                 StubReply::Json(R"({"id":5,"name":"{form:name}","email":"{form:email}","password":"p","coin":1})"));
    auto s = MakeScreen(f.game.engine());
    s.lm->nameTxt->Type("Budi");
    ASSERT_TRUE(s.button->Click()) << c.what;
    ASSERT_TRUE(f.RunUntil([&] { return s.lm->state() != LoginManager::State::Waiting; })) << c.what;
    EXPECT_EQ(s.lm->state(), LoginManager::State::Error) << c.what;
    EXPECT_TRUE(s.lm->errorMsg->activeSelf()) << c.what;
    EXPECT_TRUE(s.lm->buttonLogin->activeSelf()) << c.what;
    EXPECT_TRUE(f.game.LoggedContaining(c.line)) << c.what;
    // Only a request that failed on the network is named; an unusable answer is not a network failure.
    EXPECT_EQ(s.lm->failedRequest(), std::string(c.line) == " _network error " ? f.stub.url() + "/players/signup" : "")
        << c.what;
    // Even the answers with id 1 and a password must leave nothing behind, because the account is
    // checked before it is stored.
    EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerId)) << c.what;
    EXPECT_FALSE(f.creds->Has(keys::kPlayerPassword)) << c.what;

    // Dismissing the alert is what takes the manager from Error back to Idle, ready for the next
    // press.
    s.lm->HideAlert();
    EXPECT_FALSE(s.lm->errorMsg->activeSelf());
    EXPECT_EQ(s.lm->state(), LoginManager::State::Idle);
    ASSERT_TRUE(s.button->Click()) << c.what;
    ASSERT_TRUE(f.RunUntil([&] { return s.lm->state() == LoginManager::State::Main; })) << c.what;
    EXPECT_EQ(s.lm->failedRequest(), "") << c.what;
    auto sent = f.stub.requestsTo("/players/signup");
    // Two presses give exactly two requests, so a failed sign-up is not repeated on its own.
    ASSERT_EQ(sent.size(), 2u);
    // The retry draws new credentials. Comparing the joined strings fails the test only if e-mail
    // and password both repeat.
    EXPECT_NE(sent[0].Field("email") + sent[0].Field("password"), sent[1].Field("email") + sent[1].Field("password"));
    EXPECT_EQ(sent[1].Field("name"), "Budi");
  }
}

// The server's answer is valid here and the failure is purely local: the account exists on the
// server, but its password cannot be saved, so the player must not be let into the main menu.
TEST(LoginManagerTest, ASignUpWhoseIdentityCannotBeStoredIsReportedAsFailed) {
  AccountFixture f;
  f.stub.Reply("/players/signup",
               StubReply::Json(R"({"id":434,"name":"{form:name}","email":"{form:email}","password":"p","coin":200})"));
  // The credential file cannot be written (a directory stands in its place).
  std::filesystem::create_directory(f.dir / "credentials.sealed");
  auto s = MakeScreen(f.game.engine());
  s.lm->nameTxt->Type("Budi");
  ASSERT_TRUE(s.button->Click());
  ASSERT_TRUE(f.RunUntil([&] { return s.lm->state() != LoginManager::State::Waiting; }));
  EXPECT_EQ(s.lm->state(), LoginManager::State::Error);
  EXPECT_FALSE(s.lm->canvasMain->IsVisible());
  EXPECT_TRUE(s.lm->errorMsg->activeSelf());
  // The failure text carries the id from the answer, 434, so the account that was created can
  // still be identified.
  EXPECT_NE(s.lm->failure().Describe().find("the new account 434 could not be stored"), std::string::npos)
      << s.lm->failure().Describe();
  EXPECT_FALSE(f.prefs->HasKey(keys::kPlayerId)) << "no identity without its password";
}

TEST(LoginManagerTest, GeneratorDrawsEveryAlphabetLetterEvenly) {
  // Zero and negative lengths both give an empty string.
  EXPECT_EQ(LoginManager::GenerateRandomAlphaNumericStr(0), "");
  EXPECT_EQ(LoginManager::GenerateRandomAlphaNumericStr(-3), "");
  // 62000 draws over 62 letters give the expected 1000 per letter.
  const std::string s = LoginManager::GenerateRandomAlphaNumericStr(62000);
  ASSERT_EQ(s.size(), 62000u);
  std::map<char, int> counts;
  for (char c : s) ++counts[c];
  // The map has entries only for characters that occurred, so a letter that was never drawn would
  // escape the loop below. This check catches it.
  ASSERT_EQ(counts.size(), 62u);
  EXPECT_TRUE(OnlyAlphabet(s));
  // The band of 200 either way is more than six standard deviations, so an even generator
  // practically never leaves it by chance.
  for (auto [c, n] : counts) {
    // 1000 expected per letter, standard deviation about 31: far outside this band means bias.
    EXPECT_GT(n, 800) << c;
    EXPECT_LT(n, 1200) << c;
  }
}

}  // namespace
}  // namespace brawl
