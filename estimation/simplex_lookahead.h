// estimation/simplex_lookahead.h -- the points the next step of the fit's two-dimensional simplex
// (GSL's nmsimplex2) may ask for, worked out from the points and values it has asked for so far.
//
// A step reflects the worst corner through the others, then, by the value found there, either
// expands the reflection or contracts towards the worst corner (the worst corner replaced by the
// reflection first where that one is better). Each point costs a spectrum at its loss rate, and
// one after the other they leave the run's threads idle; made side by side before the step asks
// for them, they are waiting in the fit's caches when it does. The lookahead follows the corners
// by the simplex's own rules; where what the simplex asked for does not fit them, it stops
// guessing. A wrong guess costs time, never a value: the objective makes what it does not find.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace tavrigen {

class SimplexLookahead {
public:
    using Point = std::array<double, 2>;

    // Every evaluation of the simplex, in the order it asks for them: the three corners of its
    // start first, then those of each step.
    void observe(const Point& x, double value);

    // After the start and after each step: the corners that step left, from what it asked for.
    void end_step();

    // Before a step: the reflection, the expansion and the two contractions it may ask for; none
    // while the corners are not known or once the simplex did something the rules do not explain.
    std::vector<Point> next_points() const;

    // next_points(), the first of those with the same rate(point) only (the loss rate an
    // objective takes from a point: its spectrum is made once).
    template <class Rate>
    std::vector<Point> next_points_by(Rate rate) const {
        std::vector<Point> points;
        for (const Point& p : next_points()) {
            bool seen = false;
            for (const Point& q : points) seen = seen || rate(q) == rate(p);
            if (!seen) points.push_back(p);
        }
        return points;
    }

private:
    void replace(size_t corner, const Point& x, double value);
    void follow_step();

    std::array<Point, 3> corner_{};
    std::array<double, 3> value_{};
    Point center_{};
    bool known_ = false;
    bool lost_ = false;
    std::vector<std::pair<Point, double>> seen_;  // evaluations since the last end_step
};

}  // namespace tavrigen
