// The school map: MapManger loads the schools and drives the information panel; SchoolObject is one marker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/core/resources.h"
#include "platform/ui/widgets.h"

namespace brawl {

inline constexpr int kAttackMinimumCoin = 50;

class MapManger : public Component {
 public:
  static Ref<MapManger>& instance(Engine& engine) { return engine.Instance<MapManger>(); }

  std::optional<std::vector<School>> schools;  // absent until loaded
  bool DB_LOADED = false;
  Ref<GameObject> SchoolInfoGUI;
  Ref<Text> SchoolInfoGUI_name;
  Ref<Text> SchoolInfoGUI_owner;
  int last_selected_school = 0;
  // The defending squad on the panel, fetched with the request the battle makes when the panel opens:
  // one portrait per squad slot, and a line that says whether the squad is loading or could not be had.
  std::vector<Ref<Image>> SchoolInfoGUI_defenders;
  Ref<Text> SchoolInfoGUI_defendersNote;
  Ref<Text> SchoolInfoGUI_stakes;  // what a win and a loss move
  std::optional<Cards> defenders;  // the shown school's squad, once answered

  // Markers for schools the layout has none for: copies of this template, placed in a row from
  // `extraMarkerOrigin`, `extraMarkerStep` apart (nothing is added when the template is unset).
  Prefab extraMarker;
  glm::vec3 extraMarkerOrigin{0.0f};
  glm::vec3 extraMarkerStep{4.0f, 0.0f, 0.0f};

  void Awake() override;
  Routine _getSchoolsFromDB();
  std::optional<School> GetSchoolById(int id);
  std::optional<School> GetSchoolByPlayerId(int player_id) const;
  void ShowSchoolInfo(int school_id, int player_id);
  void AttackTheSchool();
  void HideSchoolInfo();
  void BackToMenu();
  // The schools could not be had and are being asked for again ("Map: offline — retrying"); Retry asks
  // at once.
  bool offline() const { return offline_; }
  void Retry();
  static constexpr const char* kWhat = "Map";
  static constexpr const char* kDefendersLoading = "Defenders: loading\u2026";
  static constexpr const char* kDefendersUnknown = "Defenders: could not be loaded";
  static constexpr const char* kDefendersNone = "Defenders: nobody stands guard";
  // The panel's line on the stakes of an attack on a school.
  static std::string StakesLine();

 private:
  void AddMissingMarkers();
  Routine _getDefenders(int player_id, int ask);
  void ShowDefenders();
  bool offline_ = false;
  int defendersAsked_ = 0;  // the latest fetch; an older answer is dropped
};

class SchoolObject : public Component {
 public:
  int school_id = 0;
  std::optional<School> school;
  Ref<Text> school_name;
  Ref<Text> owner;

  void Start() override;
  Routine _load();
  void OnMouseDown() override;
};

}  // namespace brawl
