// Object names of the scene utilities on the main menu.
#pragma once

namespace brawl::menu {
inline constexpr const char* kTutorialFrame = "TutorialFrame";
inline constexpr const char* kTutorialClose = "TutorialClose";
inline constexpr const char* kTutorialGame = "TutorialGame";
inline constexpr const char* kFirstRunHint = "FirstRunHint";
inline constexpr const char* kHelpButton = "HelpButton";
inline constexpr const char* kLogicalBusiness = "LogicalBusiness";
inline constexpr const char* kDebugger = "Debugger";
// Seconds the tutorial frame stays when nobody closes it.
inline constexpr float kTutorialSeconds = 12.0f;
}  // namespace brawl::menu
