// The server's status page: the files of one folder (HTML, CSS, a script), and the public list of recent battles
// the page shows beside the leaderboard, the schools and the server's health.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>

#include "server/store/store.h"
#include "server/web/page.h"

namespace brawl::status {

inline constexpr const char* kBattlesPath = "/status/battles.json";

struct StatusOptions {
  std::filesystem::path dir;  // the page's files (default_web_dir())
  int battles = 20;           // settled battles in kBattlesPath, the newest first
  // The public addresses of the listed battles' replays (by history id, one for each id in its order; "" for a
  // battle without one), asked once per list after the page's own read has ended. Unset: no battle has one. Set
  // only where the operator made replays public; called on the HTTP workers, several at once.
  std::function<std::vector<std::string>(const std::vector<int>& history_ids)> replay_links{};
};

class StatusPage {
 public:
  // Reads the folder's files once (a file changed later is served after a restart). Throws when the folder cannot
  // be read or has no index.html.
  StatusPage(store::Store& store, StatusOptions options);

  // GET "/" and "/status/" are index.html, "/status/NAME" the file NAME of the folder (nothing below it), and
  // kBattlesPath the battles; anything else is 404.
  web::PageAnswer answer(const web::PageRequest& req) const;
  // The last settled battles: {"battles":[{"id","date","attacker","defender","school","winner","replay"}]}.
  std::string battles_json() const;
  std::size_t files() const { return files_.size(); }

 private:
  struct File {
    std::string body, etag;
    std::string_view type;
  };
  store::Store& store_;
  StatusOptions opt_;
  std::map<std::string, File, std::less<>> files_;  // by name
};

// The Content-Type a file of the page is served with, "" for a kind it does not serve.
std::string_view content_type_of(std::string_view name);

// Where the page's files are: ../share/brawl/web beside the program (an installed copy, wherever its prefix), else
// the configured install prefix's, else the source tree the program was built from (a build tree). Empty when none
// has an index.html.
std::filesystem::path default_web_dir();

}  // namespace brawl::status
