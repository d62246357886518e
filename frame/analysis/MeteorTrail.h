#pragma once
// The meteor trail search's ray table, open to its tests.
#include <vector>

namespace frame {

// One offset of a ray from its start: dx columns, dy rows.
struct RayOffset {
    int dx = 0;
    int dy = 0;
    bool operator==(const RayOffset&) const = default;
};

// The rays of the distinct directions of a trail segment of half-length
// length [binned px]: angles k × 0.1 / length from the +y axis toward +x
// while below pi + step (at most 1000), a new direction whenever the
// truncated end offset changes; each ray the distinct truncated offsets of
// s = i × 0.1 < length (at most 1000 steps), (0, 0) first.
std::vector<std::vector<RayOffset>> MeteorRayTable(double length);

} // namespace frame
