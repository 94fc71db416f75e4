// A component that writes every hook it receives into a shared journal, for order tests.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace brawl::testing {

// Turns hook calls into text: each Recorder appends its id, a dot and the hook's name to the
// Journal it was given, so Recorders that share a Journal produce one list in call order.
struct Journal {
  std::vector<std::string> entries;
  void Add(const std::string& who, const char* what) { entries.push_back(who + "." + what); }
};

class Recorder : public Component {
 public:
  Recorder(Journal& j, std::string id) : journal(&j), id(std::move(id)) {}
  // Not owned. It must outlive the component, since OnDestroy still writes to it.
  Journal* journal;
  std::string id;
  std::function<void(Recorder&)> onUpdate;
  void Awake() override { journal->Add(id, "Awake"); }
  void OnEnable() override { journal->Add(id, "OnEnable"); }
  void Start() override { journal->Add(id, "Start"); }
  void Update() override {
    journal->Add(id, "Update");
    // Runs after the entry is written, so hooks it sets off land behind this Update.
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override { journal->Add(id, "LateUpdate"); }
  void OnDisable() override { journal->Add(id, "OnDisable"); }
  void OnDestroy() override { journal->Add(id, "OnDestroy"); }
};

}  // namespace brawl::testing
