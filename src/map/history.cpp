// The history rows: the template row takes the first battle, copies in the container take the rest.
#include "map/history.h"

#include <utility>

#include "account/offline.h"
#include "gateway/server_api.h"
#include "gateway/server_call.h"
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

void HistoryLoader::Start() {
  started_ = true;
  StartCoroutine(_GetHistory());
}

void HistoryLoader::OnEnable() {
  if (started_) Retry();
}

void HistoryLoader::Retry() {
  if (!loading_) StartCoroutine(_GetHistory());
}

Routine HistoryLoader::_GetHistory() {
  const std::string path = protocol::kHistory.path;
  const std::string segment = path.substr(path.rfind('/') + 1);
  // A body that cannot be read stops quietly, as an empty list does.
  loading_ = true;
  CallFailure failure;
  auto list =
      co_await ServerCall<std::vector<History>>(*this, ServerApi::History(engine()), CallLine::Error("Error: {url}"))
          .Received(CallLine::Info(segment + ":\nReceived: {body}"))
          .Unreadable(CallLine::None())
          .FailureInto(failure);
  loading_ = false;
  finished_ = true;
  if (!list && !failure.empty() && (failure.status == 0 || failure.status >= 500)) {
    // The rows shown before stay; the screen says the list is being asked for again.
    if (!std::exchange(offline_, true)) ShowOffline(engine(), kWhat);
    Invoke([this] { Retry(); }, kOfflineRetrySeconds, "Retry");
    co_return;
  }
  if (list && std::exchange(offline_, false)) ClearOffline(engine(), kWhat);
  if (!list || list->empty()) co_return;
  if (!historyList.empty()) {
    // A reload: the rows built before give way to the new list.
    for (const Ref<GameObject>& built : builtRows_)
      if (GameObject* row = built.get()) engine().Destroy(*row);
    builtRows_.clear();
  }
  historyList = std::move(*list);
  HistoryHelper* first = history ? history->GetComponent<HistoryHelper>() : nullptr;
  if (!first) co_return;
  first->Init(HistoryTitle(historyList[0]), historyList[0].result);
  for (std::size_t k = 1; k < historyList.size(); ++k) {
    if (!parent || !historyTemplate) co_return;
    GameObject* copy = engine().Instantiate(historyTemplate, {0, 0, 0}, glm::quat(1, 0, 0, 0), &parent->transform());
    if (!copy) co_return;
    copy->transform().SetLocalScale({1, 1, 1});
    builtRows_.push_back(Ref<GameObject>(copy));
    if (auto* row = copy->GetComponentInChildren<HistoryHelper>())
      row->Init(HistoryTitle(historyList[k]), historyList[k].result);
  }
}

}  // namespace brawl
