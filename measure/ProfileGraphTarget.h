#pragma once
// The profile window as the measurement sees it. The window itself is a Qt
// dialog of the application; it implements this seam so that the engine can
// hand it the measured points and the model curve without knowing Qt.

class ProfileGraphTarget {
public:
    virtual ~ProfileGraphTarget() = default;
    // Copies n measured points (abscissa x[], value y[]) and m points of the
    // model curve (modelX[], modelY[]) and redraws. The abscissa is the
    // signed squared distance from the star's centre [px²].
    virtual void SetData(const double* x, const double* y, int n, const double* modelX, const double* modelY,
                         int m) = 0;
};
