// estimation/simplex_lookahead.cpp -- the points the next step of the fit's two-dimensional
// simplex may ask for.
#include "estimation/simplex_lookahead.h"

#include <cmath>

namespace tavrigen {

namespace {

constexpr double kCorners = 3.0;

// The corner a step moves, the one it compares against and the best, as the simplex picks them
// (the first of equal values stays).
struct Ranks {
    size_t highest = 0, second = 1, lowest = 0;
    double value_highest = 0.0, value_second = 0.0;
};

Ranks ranks_of(const std::array<double, 3>& y) {
    Ranks r;
    double lowest = y[0];
    r.value_highest = y[0];
    r.value_second = y[1];
    for (size_t i = 1; i < y.size(); ++i) {
        const double v = y[i];
        if (v < lowest) {
            lowest = v;
            r.lowest = i;
        } else if (v > r.value_highest) {
            r.value_second = r.value_highest;
            r.second = r.highest;
            r.value_highest = v;
            r.highest = i;
        } else if (v > r.value_second) {
            r.value_second = v;
            r.second = i;
        }
    }
    return r;
}

// The corner moved by coeff as the simplex moves it: alpha times the centre of all corners
// plus beta times the corner (-1 reflects it through the others, -2 goes twice as far, 0.5 goes
// half way back towards it).
SimplexLookahead::Point moved(const SimplexLookahead::Point& center, const SimplexLookahead::Point& corner,
                              double coeff) {
    const double alpha = (1.0 - coeff) * kCorners / (kCorners - 1.0);
    const double beta = (kCorners * coeff - 1.0) / (kCorners - 1.0);
    SimplexLookahead::Point x{};
    for (size_t j = 0; j < x.size(); ++j) x[j] = beta * corner[j] + alpha * center[j];
    return x;
}

// The centre after corner `from` is replaced by `to`, updated as the simplex updates it.
SimplexLookahead::Point shifted(SimplexLookahead::Point center, const SimplexLookahead::Point& from,
                                const SimplexLookahead::Point& to) {
    const double alpha = 1.0 / kCorners;
    for (size_t j = 0; j < center.size(); ++j) {
        center[j] = -alpha * from[j] + center[j];
        center[j] = alpha * to[j] + center[j];
    }
    return center;
}

SimplexLookahead::Point center_of(const std::array<SimplexLookahead::Point, 3>& corners) {
    SimplexLookahead::Point c{};
    for (const SimplexLookahead::Point& x : corners)
        for (size_t j = 0; j < c.size(); ++j) c[j] = 1.0 * x[j] + c[j];
    for (double& v : c) v = (1.0 / kCorners) * v;
    return c;
}

}  // namespace

void SimplexLookahead::observe(const Point& x, double value) { seen_.emplace_back(x, value); }

void SimplexLookahead::replace(size_t corner, const Point& x, double value) {
    center_ = shifted(center_, corner_[corner], x);
    corner_[corner] = x;
    value_[corner] = value;
}

void SimplexLookahead::end_step() {
    if (!lost_) follow_step();
    seen_.clear();
}

void SimplexLookahead::follow_step() {
    if (!known_) {
        // The start: the given point, then one step along each coordinate.
        if (seen_.size() != corner_.size()) {
            lost_ = true;
            return;
        }
        for (size_t i = 0; i < corner_.size(); ++i) {
            corner_[i] = seen_[i].first;
            value_[i] = seen_[i].second;
        }
        center_ = center_of(corner_);
        known_ = true;
        return;
    }
    const Ranks r = ranks_of(value_);
    if (seen_.empty()) {
        lost_ = true;
        return;
    }
    const auto& [reflected, value] = seen_[0];
    const bool finite = std::isfinite(value);
    if (finite && value < value_[r.lowest]) {
        // Better than the best: the expansion, kept if better still.
        if (seen_.size() != 2) {
            lost_ = true;
            return;
        }
        const auto& [expanded, further] = seen_[1];
        if (std::isfinite(further) && further < value_[r.lowest]) {
            replace(r.highest, expanded, further);
        } else {
            replace(r.highest, reflected, value);
        }
    } else if (!finite || value > r.value_second) {
        if (finite && value <= r.value_highest) replace(r.highest, reflected, value);
        if (seen_.size() < 2) {
            lost_ = true;
            return;
        }
        const auto& [contracted, nearer] = seen_[1];
        if (std::isfinite(nearer) && nearer <= r.value_highest) {
            if (seen_.size() != 2) {
                lost_ = true;
                return;
            }
            replace(r.highest, contracted, nearer);
        } else {
            // The whole simplex drawn half way towards its best corner.
            if (seen_.size() != 2 + corner_.size() - 1) {
                lost_ = true;
                return;
            }
            size_t k = 2;
            for (size_t i = 0; i < corner_.size(); ++i) {
                if (i == r.lowest) continue;
                corner_[i] = seen_[k].first;
                value_[i] = seen_[k].second;
                ++k;
            }
            center_ = center_of(corner_);
        }
    } else {
        if (seen_.size() != 1) {
            lost_ = true;
            return;
        }
        replace(r.highest, reflected, value);
    }
}

std::vector<SimplexLookahead::Point> SimplexLookahead::next_points() const {
    if (!known_ || lost_) return {};
    const Ranks r = ranks_of(value_);
    const Point& worst = corner_[r.highest];
    const Point reflected = moved(center_, worst, -1.0);
    return {reflected, moved(center_, worst, -2.0), moved(center_, worst, 0.5),
            moved(shifted(center_, worst, reflected), reflected, 0.5)};
}

}  // namespace tavrigen
