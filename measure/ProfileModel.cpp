// The profile model, its analytic derivatives, the parameter updates, the
// convergence tests and the column map.
#include "measure/ProfileFitter.h"

#include <cmath>

// Vector resize keeps the values already held: growing adds zeros at the end and shrinking drops
// the last stars. The scalar members are left as they are.
void ProfileParameters::Resize(int stars)
{
    n = stars;
    for (auto* v : {&a, &e, &A, &rho, &theta})
        v->resize(static_cast<std::size_t>(stars), 0.0);
}

// Maps a flat parameter index to its kind and star. With n = 2 the layout is a 0-1, e 2-3, A 4-5,
// bg 6, k 7, x0 8, y0 9, rho[1] 10, theta[1] 11, b 12. The switches below decode indices through
// this function, so the order is defined here alone. The star is 0 for the shared parameters, and
// a null pointer skips it.
ProfileParameterKind ProfileParameterKindOf(int j, int n, int* star)
{
    int i = 0;
    ProfileParameterKind kind;
    if (j < n) {
        kind = ProfileParameterKind::Width, i = j;
    } else if (j < 2 * n) {
        kind = ProfileParameterKind::Axis, i = j - n;
    } else if (j < 3 * n) {
        kind = ProfileParameterKind::Amplitude, i = j - 2 * n;
    } else if (j == 3 * n) {
        kind = ProfileParameterKind::Background;
    } else if (j == 3 * n + 1) {
        kind = ProfileParameterKind::Cross;
    } else if (j == 3 * n + 2) {
        kind = ProfileParameterKind::X0;
    } else if (j == 3 * n + 3) {
        kind = ProfileParameterKind::Y0;
    } else if (j <= 4 * n + 2) {
        // Only companions have rho and theta, so i starts at 1: for n = 2, j = 10 gives 10 - 6 - 3
        // = 1. For n = 1 both ranges are empty, because their upper bound 6 was already taken by
        // y0, and index 7 falls through to the exponent.
        kind = ProfileParameterKind::Rho, i = j - 3 * n - 3;
    } else if (j <= 5 * n + 1) {
        kind = ProfileParameterKind::Theta, i = j - 4 * n - 2;
    } else {
        kind = ProfileParameterKind::Exponent;
    }
    if (star)
        *star = i;
    return kind;
}

double& ProfileParameters::At(int j)
{
    int i = 0;
    switch (ProfileParameterKindOf(j, n, &i)) {
    case ProfileParameterKind::Width: return a[i];
    case ProfileParameterKind::Axis: return e[i];
    case ProfileParameterKind::Amplitude: return A[i];
    case ProfileParameterKind::Background: return bg;
    case ProfileParameterKind::Cross: return k;
    case ProfileParameterKind::X0: return x0;
    case ProfileParameterKind::Y0: return y0;
    case ProfileParameterKind::Rho: return rho[i];
    case ProfileParameterKind::Theta: return theta[i];
    case ProfileParameterKind::Exponent: break;
    }
    return b;
}

double ProfileParameters::At(int j) const
{
    // The cast only reuses the lookup; the value is read and returned as a copy, so a const object
    // is never written.
    return const_cast<ProfileParameters*>(this)->At(j);
}

void ProfileWork::Resize(int stars)
{
    for (auto* v : {&dx, &dy, &sinTheta, &cosTheta, &r2, &M, &D, &W, &q, &P})
        v->resize(static_cast<std::size_t>(stars), 0.0);
}

// Uses assign rather than resize so that columns recorded for an earlier layout are cleared too.
void ProfileColumnMap::Reset(int stars)
{
    bg = k = x0 = y0 = b = 0;
    for (auto* v : {&a, &e, &A, &rho, &theta})
        v->assign(static_cast<std::size_t>(stars), 0);
}

// Sums the background and one term per star at (X, Y), leaving the intermediate values in w for
// the derivatives. The power form is A²(1 + a²r2)^-b, the rational form A²/(1 + a²r2^b). With A =
// 2, a = 1, b = 2 and r2 = 3 they give 4/16 = 0.25 and 4/10 = 0.4. Needs n of at least 1 and w
// sized for n stars.
double CProfileFitter::EvaluateModel(double X, double Y, const ProfileParameters& p, double s, ProfileWork& w,
                                     bool powerForm)
{
    const int n = p.n;
    w.dx[0] = X - p.x0;
    w.dy[0] = Y - p.y0;
    // Companions are placed relative to star 0 by rho and theta, so moving x0 or y0 moves the
    // whole group. The sine and cosine of star 0 are not set here, and nothing reads them.
    for (int i = 1; i < n; ++i) {
        w.sinTheta[i] = std::sin(p.theta[i]);
        w.cosTheta[i] = std::cos(p.theta[i]);
        w.dx[i] = w.dx[0] - p.rho[i] * w.sinTheta[i];
        w.dy[i] = w.dy[0] - p.rho[i] * w.cosTheta[i] * s;
    }
    double model = p.bg;
    const double b = p.b;
    for (int i = 0; i < n; ++i) {
        const double dx = w.dx[i], dy = w.dy[i], e = p.e[i];
        const double r2 = dx * dx + e * e * dy * dy + p.k * dx * dy;
        // a and A enter the model only as squares, so a fit step that turns one negative leaves
        // the model value unchanged.
        const double a2 = p.a[i] * p.a[i];
        const double A2 = p.A[i] * p.A[i];
        w.r2[i] = r2;
        if (powerForm) {
            const double q = a2 * r2 + 1.0;
            const double P = std::pow(q, -b);
            w.q[i] = q;
            w.P[i] = P;
            w.M[i] = A2 * P;
            // -b A² q^(-b-1), with the power already at hand.
            w.D[i] = -b * A2 * P / q;
            w.W[i] = 0.0;
        } else {
            const double P = std::pow(r2, b);
            const double q = a2 * P + 1.0;
            w.q[i] = q;
            w.P[i] = P;
            w.M[i] = A2 / q;
            // D is dM/dq in both forms, while W is dq/dr2 and is used by the rational form alone.
            // In the example above q = 10, D = -0.04 and W = 2 · 9 / 3 = 6, so dM/dr2 is -0.24.
            w.D[i] = -A2 / (q * q);
            if (r2 != 0.0)
                w.W[i] = b * a2 * (P / r2);
            else
                // r2^(b-1) at r2 = 0: 1 for b = 1, 0 above; below 1 it is
                // infinite, and every product it enters (with dx, dy, r2 or
                // ln r2) has the limit 0, which W = 0 gives.
                w.W[i] = b == 1.0 ? b * a2 : 0.0;
        }
        model += w.M[i];
    }
    return model;
}

namespace {

// dM_i/dr2_i.
inline double G(const ProfileWork& w, const ProfileParameters& p, int i, bool powerForm)
{
    return powerForm ? w.D[i] * p.a[i] * p.a[i] : w.D[i] * w.W[i];
}

// Requires w to come from EvaluateModel with the same p, the same point and the same form. P holds
// q^-b in the power form but r2^b in the rational one, so mixing forms gives wrong numbers without
// any error.
double Derivative(int j, const ProfileParameters& p, const ProfileWork& w, bool powerForm)
{
    const int n = p.n;
    int i = 0;
    switch (ProfileParameterKindOf(j, n, &i)) {
    case ProfileParameterKind::Width:
        return powerForm ? w.D[i] * 2.0 * p.a[i] * w.r2[i] : w.D[i] * 2.0 * p.a[i] * w.P[i];
    case ProfileParameterKind::Axis:
        return G(w, p, i, powerForm) * 2.0 * p.e[i] * w.dy[i] * w.dy[i];
    case ProfileParameterKind::Amplitude:
        return powerForm ? 2.0 * p.A[i] * w.P[i] : 2.0 * p.A[i] / w.q[i];
    case ProfileParameterKind::Background:
        return 1.0;
    case ProfileParameterKind::Cross: {
        double sum = 0.0;
        // k is shared by all stars, so every term contributes, whereas a, e and A touch only their
        // own star.
        for (int m = 0; m < n; ++m)
            sum += G(w, p, m, powerForm) * w.dx[m] * w.dy[m];
        return sum;
    }
    case ProfileParameterKind::X0: {
        double sum = 0.0;
        for (int m = 0; m < n; ++m)
            sum += G(w, p, m, powerForm) * (2.0 * w.dx[m] + p.k * w.dy[m]);
        // The sign is negative because dx is X minus the centre: raising x0 lowers dx for every
        // star.
        return -sum;
    }
    case ProfileParameterKind::Y0: {
        double sum = 0.0;
        for (int m = 0; m < n; ++m)
            sum += G(w, p, m, powerForm) * (2.0 * p.e[m] * p.e[m] * w.dy[m] + p.k * w.dx[m]);
        return -sum;
    }
    case ProfileParameterKind::Rho: {
        // u and v are the partial derivatives of r2 with respect to dx and dy; the chain rule then
        // carries them over to the polar offset.
        const double u = 2.0 * w.dx[i] + p.k * w.dy[i];
        const double v = 2.0 * p.e[i] * p.e[i] * w.dy[i] + p.k * w.dx[i];
        return -G(w, p, i, powerForm) * (u * w.sinTheta[i] + v * w.cosTheta[i]);
    }
    case ProfileParameterKind::Theta: {
        const double u = 2.0 * w.dx[i] + p.k * w.dy[i];
        const double v = 2.0 * p.e[i] * p.e[i] * w.dy[i] + p.k * w.dx[i];
        return -G(w, p, i, powerForm) * p.rho[i] * (u * w.cosTheta[i] - v * w.sinTheta[i]);
    }
    case ProfileParameterKind::Exponent: {
        double sum = 0.0;
        if (powerForm) {
            // No guard is needed at the centre here: r2 = 0 gives q = 1, whose logarithm is 0.
            for (int m = 0; m < n; ++m)
                sum += std::log(w.q[m]) * w.M[m];
            return -sum;
        }
        for (int m = 0; m < n; ++m) {
            // r2^b ln r2 tends to 0 at r2 = 0 (b > 0); the product itself is
            // 0·(-inf), not a number.
            if (w.r2[m] != 0.0)
                sum += w.D[m] * p.a[m] * p.a[m] * w.P[m] * std::log(w.r2[m]);
        }
        return sum;
    }
    }
    return 0.0;
}

} // namespace

double CProfileFitter::PowerFormDerivative(int j, const ProfileParameters& p, const ProfileWork& w)
{
    return Derivative(j, p, w, true);
}

double CProfileFitter::RationalFormDerivative(int j, const ProfileParameters& p, const ProfileWork& w)
{
    return Derivative(j, p, w, false);
}

double CProfileFitter::ModelDerivative(int j, const ProfileParameters& p, const ProfileWork& w, bool powerForm)
{
    return powerForm ? PowerFormDerivative(j, p, w) : RationalFormDerivative(j, p, w);
}

// j selects the parameter and c its entry in delta. The step is subtracted, scaled by lambda.
void CProfileFitter::UpdateParameters(int j, int c, double lambda, const double* delta, ProfileParameters& p)
{
    p.At(j) -= lambda * delta[c];
}

// Tests the full step, without the lambda scaling. Width, axis and cross term are judged relative
// to their value: a = 0.5 with a step of 0.00004 gives 0.00008 and passes. If such a parameter is
// zero, the quotient is infinite or not a number, and the test fails.
bool CProfileFitter::HasConverged(int j, int c, const double* delta, const ProfileParameters& p)
{
    const double d = delta[c];
    int i = 0;
    switch (ProfileParameterKindOf(j, p.n, &i)) {
    case ProfileParameterKind::Width: return std::fabs(d / p.a[i]) < 0.0001;
    case ProfileParameterKind::Axis: return std::fabs(d / p.e[i]) < 0.0001;
    case ProfileParameterKind::Amplitude: return std::fabs(d) < 0.01;
    case ProfileParameterKind::Background: return std::fabs(d) < 0.01;
    case ProfileParameterKind::Cross: return std::fabs(d / p.k) < 0.0001;
    case ProfileParameterKind::X0:
    case ProfileParameterKind::Y0: return std::fabs(d) < 0.001;
    case ProfileParameterKind::Rho:
    case ProfileParameterKind::Theta: return std::fabs(d) < 0.0001;
    case ProfileParameterKind::Exponent: return std::fabs(d) < 0.01;
    }
    return false;
}

void CProfileFitter::RecordParameterColumn(int j, int c, int n, ProfileColumnMap& map)
{
    int i = 0;
    switch (ProfileParameterKindOf(j, n, &i)) {
    case ProfileParameterKind::Width: map.a[i] = c; break;
    case ProfileParameterKind::Axis: map.e[i] = c; break;
    case ProfileParameterKind::Amplitude: map.A[i] = c; break;
    case ProfileParameterKind::Background: map.bg = c; break;
    case ProfileParameterKind::Cross: map.k = c; break;
    case ProfileParameterKind::X0: map.x0 = c; break;
    case ProfileParameterKind::Y0: map.y0 = c; break;
    case ProfileParameterKind::Rho: map.rho[i] = c; break;
    case ProfileParameterKind::Theta: map.theta[i] = c; break;
    case ProfileParameterKind::Exponent: map.b = c; break;
    }
}

// Unweighted sum of squared differences between model and samples; an empty region gives 0. One
// work buffer serves all samples because each evaluation overwrites it.
double CProfileFitter::ResidualSum(const ProfileParameters& p, double s, bool powerForm, const FitSamples& region)
{
    ProfileWork w;
    w.Resize(p.n);
    double sum = 0.0;
    for (int r = 0; r < region.count; ++r) {
        const double d = EvaluateModel(region.x[r], region.y[r], p, s, w, powerForm) - region.v[r];
        sum += d * d;
    }
    return sum;
}

// Mixed second derivative of the model by j and j2: a forward difference of the analytic first
// derivative, with an absolute step of 1e-7.
double CProfileFitter::NumericDerivative(int j, int j2, double X, double Y, const ProfileParameters& p, double s,
                                         bool powerForm)
{
    // The background is purely additive and appears in no first derivative, so the result is
    // exactly zero.
    if (j2 == 3 * p.n)
        return 0.0;
    ProfileWork w;
    w.Resize(p.n);
    EvaluateModel(X, Y, p, s, w, powerForm);
    const double d0 = ModelDerivative(j, p, w, powerForm);
    ProfileParameters raised = p;
    raised.At(j2) += 1e-7;
    // The work values must be refreshed for the raised parameters before the second derivative is
    // taken, since it reads both w and p.
    EvaluateModel(X, Y, raised, s, w, powerForm);
    const double d1 = ModelDerivative(j, raised, w, powerForm);
    return (d1 - d0) / 1e-7;
}

// Scales one offset to the size of each kind: d = 0.5 adds 5 to an amplitude, 50 to the background
// and 0.05 to any other parameter.
void CProfileFitter::NudgeParameter(int j, double d, ProfileParameters& p)
{
    switch (ProfileParameterKindOf(j, p.n)) {
    case ProfileParameterKind::Amplitude: p.At(j) += d * 10.0; break;
    case ProfileParameterKind::Background: p.At(j) += d * 100.0; break;
    default: p.At(j) += d * 0.1; break;
    }
}

bool CProfileFitter::IsPhotometricParameter(int j)
{
    // These are a, A, bg and b in the one-star layout. The numbers hold for n = 1 only; with two
    // stars index 2 is already e[0].
    return j == 0 || j == 2 || j == 3 || j == 7;
}
