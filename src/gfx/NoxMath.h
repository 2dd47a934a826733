// An affine transform of the plane with a cached inverse. The computer keeps
// one as its view matrix: each frame blit fills it with the map from
// emulated-screen pixels to surface pixels, and mouse positions on the screen
// travel back through the inverse.
#pragma once

namespace velmoran {

struct tNoxPoint2D {
    double X = 0;
    double Y = 0;
};

class tNoxMatrix2D {
public:
    using tMatrix3 = double[3][3];

    tNoxMatrix2D() { Reset(); }

    // Back to the identity. M keeps its numbers: Identity alone says what
    // the transform is, and the next operation overwrites M.
    void Reset() {
        Identity = true;
        NoInverse = true;
    }

    // Each operation acts after the ones composed before it.
    void Translate(double dx, double dy);
    void Scale(double sx, double sy);

    void TransformPoint(const tNoxPoint2D& p, tNoxPoint2D& q) const;
    // Without an inverse the point comes back unchanged.
    void InverseTransformPoint(const tNoxPoint2D& p, tNoxPoint2D& q) const;

    // Points are row vectors, (x', y', 1) = (x, y, 1) x M, so the translation
    // sits in the third row.
    tMatrix3 M = {};
    tMatrix3 Operand = {};
    tMatrix3 Inverse = {};
    bool Identity = true;
    bool NoInverse = true;

private:
    void Compose();
    void UpdateInverse();
};

} // namespace velmoran
