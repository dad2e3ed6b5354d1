// tests/unit/estimation_simplex_lookahead_test.cpp -- the lookahead of the fit's simplex against
// what the simplex really asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <gsl/gsl_multimin.h>

#include "estimation/simplex_lookahead.h"

using namespace tavrigen;

namespace {

using Point = SimplexLookahead::Point;

struct Watched {
    double (*value)(double, double);
    SimplexLookahead* lookahead;
    std::vector<Point> asked;  // this step's points
};

double watched(const gsl_vector* x, void* params) {
    auto* w = static_cast<Watched*>(params);
    const Point p{gsl_vector_get(x, 0), gsl_vector_get(x, 1)};
    const double v = w->value(p[0], p[1]);
    w->asked.push_back(p);
    w->lookahead->observe(p, v);
    return v;
}

double rosenbrock(double a, double b) { return 100.0 * (b - a * a) * (b - a * a) + (1.0 - a) * (1.0 - a); }
double bowl(double a, double b) { return std::pow(a - 3.0, 2.0) + 10.0 * std::pow(b + 1.0, 4.0) + a * b; }
// Infinite off a half-plane, as the fit's objective is where a rate is not positive.
double walled(double a, double b) {
    return a <= 0.0 ? HUGE_VAL : std::log(a) * std::log(a) + (b - a) * (b - a);
}

struct Case {
    double (*value)(double, double);
    double start0, start1, step;
};

}  // namespace

// Over hundreds of steps of GSL's simplex on three surfaces (one with an infinite side), the
// first point of every step is the predicted reflection and a second one, where there is one, is
// one of the predictions: bit for bit, so that the fit finds them in its caches. Only the points
// of a contraction of the whole simplex, which the lookahead does not guess, go unpredicted, and
// it never loses track of the corners.
TEST(SimplexLookahead, PredictsTheSimplexsPointsBitForBit) {
    for (const Case& c : {Case{rosenbrock, -1.2, 1.0, 0.5}, Case{bowl, 10.0, 5.0, 1.0},
                          Case{walled, 5.0, -2.0, 1.0}, Case{rosenbrock, 0.3, 0.1, 0.05}}) {
        SimplexLookahead lookahead;
        Watched w{c.value, &lookahead, {}};
        gsl_multimin_function f{watched, 2, &w};
        gsl_vector* x = gsl_vector_alloc(2);
        gsl_vector_set(x, 0, c.start0);
        gsl_vector_set(x, 1, c.start1);
        gsl_vector* step = gsl_vector_alloc(2);
        gsl_vector_set_all(step, c.step);
        gsl_multimin_fminimizer* m = gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2);
        ASSERT_EQ(GSL_SUCCESS, gsl_multimin_fminimizer_set(m, &f, x, step));
        lookahead.end_step();
        int steps = 0, second = 0, shrinks = 0;
        for (; steps < 400; ++steps) {
            const std::vector<Point> predicted = lookahead.next_points();
            ASSERT_EQ(4u, predicted.size()) << "step " << steps;
            w.asked.clear();
            const int status = gsl_multimin_fminimizer_iterate(m);
            lookahead.end_step();
            if (status != GSL_SUCCESS) break;
            ASSERT_FALSE(w.asked.empty());
            EXPECT_EQ(predicted[0], w.asked[0]) << "reflection, step " << steps;
            if (w.asked.size() >= 2) {
                ++second;
                bool found = false;
                for (size_t k = 1; k < predicted.size(); ++k) found = found || predicted[k] == w.asked[1];
                EXPECT_TRUE(found) << "second point, step " << steps;
            }
            if (w.asked.size() > 2) ++shrinks;
        }
        EXPECT_GT(steps, 30);
        EXPECT_GT(second, 5);
        gsl_multimin_fminimizer_free(m);
        gsl_vector_free(step);
        gsl_vector_free(x);
    }
}

// Evaluations the rules do not explain (here a step's points fed twice) stop the guessing for good.
TEST(SimplexLookahead, StopsGuessingOnceLost) {
    SimplexLookahead lookahead;
    EXPECT_TRUE(lookahead.next_points().empty());  // no corners yet
    lookahead.observe({0.0, 0.0}, 1.0);
    lookahead.observe({1.0, 0.0}, 2.0);
    lookahead.observe({0.0, 1.0}, 3.0);
    lookahead.end_step();
    const std::vector<Point> next = lookahead.next_points();
    ASSERT_EQ(4u, next.size());
    EXPECT_EQ((Point{1.0, -1.0}), next[0]);  // the worst corner reflected through the other two
    lookahead.observe(next[0], 0.5);
    lookahead.observe(next[0], 0.5);
    lookahead.observe(next[0], 0.5);
    lookahead.end_step();
    EXPECT_TRUE(lookahead.next_points().empty());
}
