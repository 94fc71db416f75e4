// Layout of the battle's heads-up display and of the result panels' detail lines.
#pragma once

namespace brawl {

class Engine;
class GameObject;
class Spawner;

// The HUD on the battle canvas: each side's name and standing fighters, the fight clock with the stake, the
// countdown's hint (the counter panel moved beside it, out of the fight's way) and the player's marker.
void BuildBattleHud(Engine& e, GameObject& canvas, Spawner& controller);
// The panel Escape opens during the fight: Resume, or Leave battle after a confirmation.
void BuildPausePanel(Engine& e, GameObject& canvas);
// Coins before and after, the school's fate and the fight's length on a result panel.
void AddResultDetails(Engine& e, GameObject& panel);

}  // namespace brawl
