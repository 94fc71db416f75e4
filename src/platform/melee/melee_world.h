// Per-engine registry of fighters and targets, with a grid of fighter positions rebuilt once per fixed step.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace brawl {
class Engine;
namespace melee {

class AIController;
class HealthController;

class MeleeWorld {
 public:
  explicit MeleeWorld(Engine& engine);
  ~MeleeWorld();

  void Add(AIController* ai);
  void Remove(AIController* ai);
  void Add(HealthController* h);
  void Remove(HealthController* h);
  const std::vector<HealthController*>& targets() const { return targets_; }

  // Planar positions of other fighters within `radius` of `at` (this step's snapshot), cell by cell; some a little
  // beyond the radius may be visited too (callers measure the distance themselves).
  template <class F>
  void ForNeighbours(const glm::vec3& at, float radius, F&& visit) {
    if (stale_) Refresh();
    const int cx = Cell(at.x), cz = Cell(at.z);
    const int reach = static_cast<int>(radius / kCell) + 1;
    // Cells that lie wholly beyond the radius (with a little to spare for rounding) hold nobody to visit.
    const float skipBeyond = (radius + 1e-3f) * (radius + 1e-3f);
    if (cells_.size() <= kScanAll && reach <= kScanReach) {
      // A small battle: one pass over everyone, keeping those within the radius (with the same spare). The slots are
      // in the order cell by cell below visits them (cells in z-then-x order, creation order within a cell), so sums
      // over neighbours come out bit for bit the same.
      for (const Slot& s : cells_) {
        const float ex = s.pos.x - at.x, ez = s.pos.z - at.z;
        if (ex * ex + ez * ez > skipBeyond) continue;
        const int dx = s.cx - cx, dz = s.cz - cz;
        if (dx < -reach || dx > reach || dz < -reach || dz > reach) continue;
        visit(s.ai, s.pos);
      }
      return;
    }
    for (int dz = -reach; dz <= reach; ++dz)
      for (int dx = -reach; dx <= reach; ++dx) {
        const float gx = Gap(at.x, cx + dx), gz = Gap(at.z, cz + dz);
        if (gx * gx + gz * gz > skipBeyond) continue;
        auto [b, e] = Range(Key(cx + dx, cz + dz));
        for (auto i = b; i < e; ++i) visit(cells_[i].ai, cells_[i].pos);
      }
  }

 private:
  static constexpr float kCell = 2.0f;
  // Up to this many fighters (and a reach of this many cells), a neighbour query scans them all.
  static constexpr std::size_t kScanAll = 64;
  static constexpr int kScanReach = 3;
  // floor(v / kCell) as an int, by truncation and a step down for negative fractions: the library floor is a call or
  // a long sequence on the baseline x86-64 this is built for, and the conversion is only defined in int's range anyway.
  static int Cell(float v) {
    const float q = v / kCell;
    const int t = static_cast<int>(q);
    return static_cast<float>(t) > q ? t - 1 : t;
  }
  // Distance along one axis from v to the cell's span (0 inside it).
  static float Gap(float v, int cell) {
    const float lo = static_cast<float>(cell) * kCell;
    return v < lo ? lo - v : (v > lo + kCell ? v - lo - kCell : 0.0f);
  }
  // Ordered as (z, x), so the slots sorted by key are in the order a small battle's query visits them.
  static std::int64_t Key(int x, int z) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(z)) << 32 |
                                     (static_cast<std::uint32_t>(x) ^ 0x80000000u));
  }
  std::pair<std::size_t, std::size_t> Range(std::int64_t key) const;
  void Refresh();
  struct Slot {
    std::int64_t key;
    int cx, cz;
    std::size_t order;
    AIController* ai;
    glm::vec3 pos;
  };
  Engine& engine_;
  int stepperId_ = 0;
  bool stale_ = true;
  std::vector<AIController*> fighters_;
  std::vector<HealthController*> targets_;
  // This step's fighters by cell (z, then x), then creation order.
  std::vector<Slot> cells_;
};

}  // namespace melee
}  // namespace brawl
