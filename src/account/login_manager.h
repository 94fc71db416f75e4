// LoginManager: the sign-up screen: first-run reset, generated credentials, sign-up, switch to the main menu.
#pragma once

#include <string>

#include "gateway/call_failure.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/canvas_switcher.h"
#include "platform/ui/widgets.h"

namespace brawl {

class LoginManager : public Component {
 public:
  enum class State { Idle, Waiting, Error, Main };

  Ref<InputField> emailTxt;
  Ref<InputField> nameTxt;
  Ref<CanvasSwitcher> canvasSwitcher;
  Ref<CanvasGroup> canvasLogin;
  Ref<CanvasGroup> canvasMain;
  Ref<GameObject> errorMsg;
  Ref<GameObject> buttonLogin;

  static constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

  void Awake() override;
  void StartGame();
  void SignUp();
  Routine _SignUp(std::string email, std::string name, std::string password);
  // Each character drawn from the 62-letter alphabet by a cryptographically secure, uniform source.
  static std::string GenerateRandomAlphaNumericStr(int desiredLength);
  void ShowAlert();
  void HideAlert();

  State state() const { return state_; }
  // The sign-up request that last failed on the network (empty when none has, or once one succeeded).
  const std::string& failedRequest() const { return failedRequest_; }
  // Why the last sign-up failed (empty when none has).
  const CallFailure& failure() const { return failure_; }

 private:
  void SignUpFailed();
  State state_ = State::Idle;
  std::string failedRequest_;
  CallFailure failure_;
};

}  // namespace brawl
