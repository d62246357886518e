#pragma once
// The extrapolation method of Bulirsch and Stoer in the arrangement of their
// procedure DIFSYS: modified midpoint rule with a final smoothing step and
// rational extrapolation, driven step after step over an interval. States
// are 1-based arrays (element 0 carries no value) of at most 8 variables.
namespace ephem {

class DifsysProblem {
public:
    virtual ~DifsysProblem() = default;
    // dy[1..n] = the derivative at the state y[1..n] (the state carries its
    // own time where the problem needs one).
    virtual void Derivative(const double* y, double* dy) = 0;
    // True once the problem cannot be evaluated further: the integration
    // returns at the next evaluation, leaving y as it stands.
    virtual bool Stopped() const = 0;
    // Called at the start of every step with the state reached.
    virtual void StepStart(const double* /*y*/) {}
};

inline constexpr int kDifsysMaxVariables = 8;

// Advances y[1..n] from x = t0 to t1 with first trial step h (its sign the
// direction) and error bound eps: each variable's change between two
// extrapolations at most eps (absolute), or eps times its largest magnitude
// in the step. Ends early when a step no longer changes x, or when the
// problem stops.
void Difsys(DifsysProblem& problem, double t0, double t1, double* y, int n, double h, double eps, bool absolute);

} // namespace ephem
