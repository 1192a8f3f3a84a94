/*
 * Finds a shortest edit script by dropping the elements that only one side holds, then splitting
 * the rest around middle snakes until one side of a piece is empty. An empty side settles its
 * piece: what remains of the other is all removed or all inserted. Unmarked elements form the
 * common subsequence, so both sides keep the same number of them. The splitting runs on filtered
 * copies, whose marks are written back to the original positions at the end.
 */
#include "tebrin/Dictation/Formatting/EditScript.h"

#include <algorithm>
#include <unordered_set>

namespace varnoli::EditScript {
namespace {

struct Snake {
    int x0, y0, x1, y1;  // relative to the ranges' starts
};

// The middle snake of a[aLo, aHi) against b[bLo, bHi), both non-empty with different first and
// last elements.
Snake middleSnake(const int* a, int n, const int* b, int m) {
    const int delta = n - m;
    const bool odd = (delta & 1) != 0;
    const int limit = (n + m + 1) / 2 + 1;
    const int offset = limit + 1;
    // Both arrays hold the furthest x reached on a diagonal k = x - y, the backward one counted
    // from the ends. With offset = limit + 1, the neighbours k - 1 and k + 1 stay inside the
    // arrays even at k = limit or -limit. The 0 stored at k = 1 makes the step d = 0 start at x =
    // 0.
    std::vector<int> forward(size_t(2 * offset + 1), -1), backward(size_t(2 * offset + 1), -1);
    forward[size_t(offset + 1)] = 0;
    backward[size_t(offset + 1)] = 0;
    for (int d = 0; d <= limit; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && forward[size_t(offset + k - 1)] < forward[size_t(offset + k + 1)]))
                        ? forward[size_t(offset + k + 1)]
                        : forward[size_t(offset + k - 1)] + 1;
            int y = x - k;
            const int x0 = x, y0 = y;
            while (x < n && y < m && a[x] == b[y]) ++x, ++y;
            forward[size_t(offset + k)] = x;
            const int reverseK = delta - k;
            // With an odd delta the paths can first meet only in the forward half of a round,
            // against the backward paths of the round before, hence the range up to d - 1. With an
            // even delta the backward half below finds the meeting, against this round's forward
            // paths.
            if (odd && reverseK >= -(d - 1) && reverseK <= d - 1 && x + backward[size_t(offset + reverseK)] >= n)
                return {x0, y0, x, y};
        }
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && backward[size_t(offset + k - 1)] < backward[size_t(offset + k + 1)]))
                        ? backward[size_t(offset + k + 1)]
                        : backward[size_t(offset + k - 1)] + 1;
            int y = x - k;
            const int x0 = x, y0 = y;
            while (x < n && y < m && a[n - 1 - x] == b[m - 1 - y]) ++x, ++y;
            backward[size_t(offset + k)] = x;
            const int forwardK = delta - k;
            if (!odd && forwardK >= -d && forwardK <= d && x + forward[size_t(offset + forwardK)] >= n)
                return {n - x, m - y, n - x0, m - y0};
        }
    }
    return {0, 0, 0, 0};  // not reached: the paths always meet
}

void compare(const int* a, int aLo, int aHi, const int* b, int bLo, int bHi, Script& script) {
    while (aLo < aHi && bLo < bHi && a[aLo] == b[bLo]) ++aLo, ++bLo;
    while (aLo < aHi && bLo < bHi && a[aHi - 1] == b[bHi - 1]) --aHi, --bHi;
    if (aLo == aHi) {
        for (int j = bLo; j < bHi; ++j) script.inserted[size_t(j)] = true;
        return;
    }
    if (bLo == bHi) {
        for (int i = aLo; i < aHi; ++i) script.removed[size_t(i)] = true;
        return;
    }
    // For {1} against {2} the snake is empty at (1, 0): the first call then removes the 1 and the
    // second inserts the 2.
    const Snake s = middleSnake(a + aLo, aHi - aLo, b + bLo, bHi - bLo);
    compare(a, aLo, aLo + s.x0, b, bLo, bLo + s.y0, script);
    compare(a, aLo + s.x1, aHi, b, bLo + s.y1, bHi, script);
}

}  // namespace

Script shortest(const std::vector<int>& from, const std::vector<int>& to) {
    Script script{std::vector<bool>(from.size()), std::vector<bool>(to.size())};
    // An element only one side holds is part of no common subsequence: it is removed (inserted)
    // whatever the rest does, and leaving it out first keeps two unrelated texts cheap.
    const std::unordered_set<int> inFrom(from.begin(), from.end()), inTo(to.begin(), to.end());
    std::vector<int> a, b;
    std::vector<size_t> aAt, bAt;
    // From {1, 2, 3} to {1, 3}, the 2 is marked removed here, a becomes {1, 3} and aAt becomes {0,
    // 2}.
    for (size_t i = 0; i < from.size(); ++i) {
        if (inTo.contains(from[i])) a.push_back(from[i]), aAt.push_back(i);
        else script.removed[i] = true;
    }
    for (size_t j = 0; j < to.size(); ++j) {
        if (inFrom.contains(to[j])) b.push_back(to[j]), bAt.push_back(j);
        else script.inserted[j] = true;
    }
    Script shared{std::vector<bool>(a.size()), std::vector<bool>(b.size())};
    compare(a.data(), 0, int(a.size()), b.data(), 0, int(b.size()), shared);
    for (size_t i = 0; i < a.size(); ++i) script.removed[aAt[i]] = shared.removed[i];
    for (size_t j = 0; j < b.size(); ++j) script.inserted[bAt[j]] = shared.inserted[j];
    return script;
}

}  // namespace varnoli::EditScript
