// Object names of the history screen (tests and the tour find the rows by them).
#pragma once

namespace brawl::menu {
inline constexpr const char* kHistoryScreen = "HistoryScreen";
inline constexpr const char* kHistoryLoader = "HistoryLoader";
inline constexpr const char* kHistoryList = "HistoryList";  // its content object is "HistoryListContent"
inline constexpr const char* kHistoryRowTemplate = "Menu/HistoryRow";
inline constexpr const char* kHistoryFirstRow = "HistoryRow";
}  // namespace brawl::menu
