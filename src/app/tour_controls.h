// What a tour visit does with the screens: run frames, press and drag at an element's screen rectangle
// through the pointer as a player would, and wait for what the screen shows next.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace brawl {
class Engine;
class GameObject;
}  // namespace brawl

namespace brawl::app::tour {

struct Tour;

// Frames (waiting briefly for sockets while requests are in flight).
void Frames(Engine& engine, int frames);
// Runs frames until `done` holds; false when `gameSeconds` of game time passed first.
bool WaitFor(Engine& engine, const std::function<bool()>& done, double gameSeconds = 60);
// The first live object of that name, or the object at a path of names below it ("SquadScreen/TitleBar/BackButton").
GameObject* Find(Engine& engine, std::string_view path);
// Presses and releases the pointer at the element's centre; false (with tour.why) when something else is there.
bool Tap(Tour& tour, std::string_view path);
bool Tap(Tour& tour, GameObject& element, std::string_view what);
// Presses at the element's centre, moves the pointer by `pixels` in a few steps and releases.
bool Drag(Tour& tour, GameObject& element, glm::vec2 pixels, std::string_view what);
// Whether a screen (its canvas group) is showing.
bool Showing(Engine& engine, std::string_view name);
// Taps the control, then waits until `screen` shows.
bool Open(Tour& tour, std::string_view control, std::string_view screen);
// Taps the screen's back control and waits for the main menu.
bool Back(Tour& tour, std::string_view screen);
// A text as one line (line breaks written as "\n").
std::string OneLine(std::string text);
// Closes the message panel when it shows, printing its text; true when it was showing.
bool DismissMessage(Tour& tour);

}  // namespace brawl::app::tour
