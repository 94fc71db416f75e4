// The social-network layer: initialisation, the app-activation report, a link share with its result, and the
// hide handler that tells the game when the SDK's screens cover it. On the desktop the share is a dialog over
// the game (desktop_share.h); tests install their own provider.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace brawl {
class Engine;
}

namespace brawl::sdk {

struct ShareResult {
  bool cancelled = false;
  std::string error;  // empty when the share went through
  std::string postId;
};

using InitDelegate = std::function<void()>;
using HideUnityDelegate = std::function<void(bool isGameShown)>;
using ShareCallback = std::function<void(const ShareResult&)>;

class SocialProvider {
 public:
  virtual ~SocialProvider() = default;
  virtual void Init(InitDelegate onInit, HideUnityDelegate onHide) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void ActivateApp() = 0;
  virtual void ShareLink(const std::string& contentUrl, const std::string& contentTitle,
                         const std::string& contentDescription, const std::string& photoUrl, ShareCallback done) = 0;
};

// The engine's social service; the desktop share dialog unless a provider is installed.
class Social {
 public:
  explicit Social(Engine& engine);
  Social(Engine& engine, std::shared_ptr<SocialProvider> provider) : provider_(std::move(provider)) { (void)engine; }
  SocialProvider& provider() { return *provider_; }
  void SetProvider(std::shared_ptr<SocialProvider> provider) { provider_ = std::move(provider); }

 private:
  std::shared_ptr<SocialProvider> provider_;
};

// What the desktop dialog copied last (the window also hands it to the system clipboard when it has one).
struct Clipboard {
  std::string text;
  std::function<void(const std::string&)> systemCopy;
  void Copy(const std::string& value) {
    text = value;
    if (systemCopy) systemCopy(value);
  }
};

// Object names of the desktop share dialog.
inline constexpr const char* kShareDialog = "ShareDialog";
inline constexpr const char* kShareCopy = "ShareCopyLink";
inline constexpr const char* kShareCancel = "ShareCancel";

// The desktop provider: the dialog shows the link, "Copy link" copies it and counts as the share, "Cancel"
// cancels. The game is reported hidden while the dialog is up.
class DesktopShareProvider : public SocialProvider {
 public:
  explicit DesktopShareProvider(Engine& engine) : engine_(engine) {}
  void Init(InitDelegate onInit, HideUnityDelegate onHide) override;
  bool IsInitialized() const override { return initialized_; }
  void ActivateApp() override { ++activations_; }
  void ShareLink(const std::string& contentUrl, const std::string& contentTitle, const std::string& contentDescription,
                 const std::string& photoUrl, ShareCallback done) override;
  int activations() const { return activations_; }

 private:
  Engine& engine_;
  bool initialized_ = false;
  int activations_ = 0;
  HideUnityDelegate onHide_;
  bool open_ = false;
};

// Today's local date; tests may fix it.
struct Date {
  int year = 1970, month = 1, day = 1;
  friend bool operator==(const Date&, const Date&) = default;
};
class Calendar {
 public:
  Date Today() const;
  void SetToday(Date fixed) {
    fixed_ = fixed;
    isFixed_ = true;
  }

 private:
  Date fixed_;
  bool isFixed_ = false;
};
// "2026-12-23".
std::string IsoDate(const Date& d);

}  // namespace brawl::sdk
