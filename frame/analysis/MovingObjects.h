#pragma once
// The registration tables that the moving-object search takes from the
// document: per slot, the polynomial coefficients of x and y in the order
// 1; x, y; x², xy, y²; x³, x²y, xy², y³ ... up to order.
#include <cstddef>
#include <vector>

namespace frame {

using PolynomialTables = std::vector<std::vector<double>>; // [slot][term]

struct FrameRegistration {
    int order = 0;
    // Current frame to slot and slot to current frame; null, a slot beyond
    // a table or too few terms: positions pass unmapped.
    const PolynomialTables* toSlotX = nullptr;
    const PolynomialTables* toSlotY = nullptr;
    const PolynomialTables* fromSlotX = nullptr;
    const PolynomialTables* fromSlotY = nullptr;
};

// The most entries the search keeps in its lists of what each second-frame
// star can reach (2^24 unless set); beyond it each pass scans the cells
// again, with the same result. Returns the cap it replaces. For tests.
std::size_t SetMovingObjectReachCap(std::size_t cap);

} // namespace frame
