// Object names of the history screen (tests and the tour find the rows by them).
#pragma once

namespace brawl::menu {
inline constexpr const char* kHistoryScreen = "HistoryScreen";
inline constexpr const char* kHistoryLoader = "HistoryLoader";
inline constexpr const char* kHistoryList = "HistoryList";  // its content object is "HistoryListContent"
inline constexpr const char* kHistoryRowTemplate = "Menu/HistoryRow";
inline constexpr const char* kHistoryFirstRow = "HistoryRow";
// On each row: shown where the battle has a replay, and where the player defended.
inline constexpr const char* kHistoryWatch = "WatchButton";
inline constexpr const char* kHistoryRevenge = "RevengeButton";
// The lost defence told at start, on the main menu.
inline constexpr const char* kDefenceNews = "DefenceNews";
inline constexpr const char* kDefencePanel = "DefencePanel";
inline constexpr const char* kDefenceText = "DefenceText";
inline constexpr const char* kDefenceWatch = "DefenceWatch";
inline constexpr const char* kDefenceRevenge = "DefenceRevenge";
inline constexpr const char* kDefenceClose = "DefenceClose";

struct MenuContext;
// Builds the defence message over the main menu; it reads the history screen's lists, so it comes after it.
void BuildDefenceMessage(MenuContext& context);
}  // namespace brawl::menu
