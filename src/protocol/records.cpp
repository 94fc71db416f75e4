// Slot access of the squad and formation records.
#include "protocol/records.h"

#include <stdexcept>

namespace brawl {
namespace {
// One switch serves both record types, const or not: R carries the constness and F is the matching
// field type. The result refers into the record itself, so it lives only as long as the record.
template <class R, class F>
F& Slot(R& r, int n) {
  switch (n) {
    case 0:
      return r.card_0;
    case 1:
      return r.card_1;
    case 2:
      return r.card_2;
    case 3:
      return r.card_3;
    case 4:
      return r.card_4;
    case 5:
      return r.card_5;
    default:
      throw std::out_of_range("squad slot " + std::to_string(n));
  }
}
}  // namespace

int& CardSlot(Cards& cards, int n) { return Slot<Cards, int>(cards, n); }
// Returns the number by value, unlike the overload above, through which a slot can be assigned.
int CardSlot(const Cards& cards, int n) { return Slot<const Cards, const int>(cards, n); }
std::string& PositionSlot(Position& position, int n) { return Slot<Position, std::string>(position, n); }
const std::string& PositionSlot(const Position& position, int n) {
  return Slot<const Position, const std::string>(position, n);
}

}  // namespace brawl
