// The history rows: the template row takes the first battle, copies in the container take the rest.
#include "map/history.h"

#include "account/server_api.h"
#include "account/server_call.h"
#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "protocol/endpoints.h"

namespace brawl {

void HistoryHelper::Init(const std::string& t, int attackResult) {
  if (title) title->text = t;
  const bool success = attackResult == 1;
  if (result) result->text = success ? "Success" : "Failed";
  if (iconResult) iconResult->SetSprite(success ? kIconSuccess : kIconFailed);
}

std::string HistoryTitle(const History& battle) { return battle.penyerang_name + " Attack " + battle.bertahan_name; }

void HistoryLoader::Start() { StartCoroutine(_GetHistory()); }

Routine HistoryLoader::_GetHistory() {
  const std::string path = protocol::kHistory.path;
  const std::string segment = path.substr(path.rfind('/') + 1);
  // A body that cannot be read stops quietly, as an empty list does.
  auto list = co_await ServerCall<std::vector<History>>(*this, ServerApi::History(engine()),
                                                        CallLine::Error("Error: {url}"))
                  .Received(CallLine::Info(segment + ":\nReceived: {body}"))
                  .Unreadable(CallLine::None());
  finished_ = true;
  if (!list || list->empty()) co_return;
  historyList = std::move(*list);
  HistoryHelper* first = history ? history->GetComponent<HistoryHelper>() : nullptr;
  if (!first) co_return;
  first->Init(HistoryTitle(historyList[0]), historyList[0].result);
  for (std::size_t k = 1; k < historyList.size(); ++k) {
    if (!parent || !historyTemplate) co_return;
    GameObject* copy = engine().Instantiate(historyTemplate, {0, 0, 0}, glm::quat(1, 0, 0, 0), &parent->transform());
    if (!copy) co_return;
    copy->transform().SetLocalScale({1, 1, 1});
    if (auto* row = copy->GetComponentInChildren<HistoryHelper>()) row->Init(HistoryTitle(historyList[k]), historyList[k].result);
  }
}

}  // namespace brawl
