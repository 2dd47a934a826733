/*
 * Builds a transform step by step and refreshes its inverse after each step. Translate and Scale
 * write a complete matrix into Operand and call Compose, which multiplies it into M and then has
 * UpdateInverse rebuild Inverse. The flags Identity and NoInverse say whether M and Inverse count;
 * while one is set, the point functions return the point unchanged.
 */
#include "gfx/NoxMath.h"

#include <cmath>
#include <cstring>

namespace velmoran {

namespace {

void SetIdentity(tNoxMatrix2D::tMatrix3& m) {
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m[row][column] = row == column ? 1.0 : 0.0;
}

} // namespace

void tNoxMatrix2D::Translate(double dx, double dy) {
    SetIdentity(Operand);
    Operand[2][0] = dx;
    Operand[2][1] = dy;
    Compose();
}

void tNoxMatrix2D::Scale(double sx, double sy) {
    SetIdentity(Operand);
    Operand[0][0] = sx;
    Operand[1][1] = sy;
    Compose();
}

void tNoxMatrix2D::Compose() {
    if (Identity) {
        std::memcpy(M, Operand, sizeof M);
        Identity = false;
    } else {
        // M is still being read while the result forms, hence the separate matrix. Operand stands
        // on the right so that it acts last: Translate(10, 0) then Scale(2, 2) gives M[2][0] = 20,
        // and x = 1 goes to 22.
        tMatrix3 product;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                product[row][column] = M[row][0] * Operand[0][column] + M[row][1] * Operand[1][column] +
                                       M[row][2] * Operand[2][column];
        std::memcpy(M, product, sizeof M);
    }
    UpdateInverse();
}

void tNoxMatrix2D::UpdateInverse() {
    NoInverse = true;
    if (Identity) return;

    // The adjugate: adj[i][j] is the cofactor of M[j][i].
    tMatrix3 adj;
    adj[0][0] = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    adj[0][1] = M[0][2] * M[2][1] - M[0][1] * M[2][2];
    adj[0][2] = M[0][1] * M[1][2] - M[0][2] * M[1][1];
    adj[1][0] = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    adj[1][1] = M[0][0] * M[2][2] - M[0][2] * M[2][0];
    adj[1][2] = M[0][2] * M[1][0] - M[0][0] * M[1][2];
    adj[2][0] = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    adj[2][1] = M[0][1] * M[2][0] - M[0][0] * M[2][1];
    adj[2][2] = M[0][0] * M[1][1] - M[0][1] * M[1][0];

    const double det = M[0][0] * adj[0][0] + M[0][1] * adj[1][0] + M[0][2] * adj[2][0];
    // A flattening such as Scale(0, 1) has determinant 0 and cannot be undone; NoInverse then
    // stays set and the division is avoided.
    if (std::fabs(det) <= 1e-14) return;

    const double scale = 1.0 / det;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) Inverse[row][column] = adj[row][column] * scale;
    NoInverse = false;
}

void tNoxMatrix2D::TransformPoint(const tNoxPoint2D& p, tNoxPoint2D& q) const {
    if (Identity) {
        q = p;
        return;
    }
    // Both coordinates are computed before q is assigned, so p and q may be the same point.
    q = {p.X * M[0][0] + p.Y * M[1][0] + M[2][0], p.X * M[0][1] + p.Y * M[1][1] + M[2][1]};
}

void tNoxMatrix2D::InverseTransformPoint(const tNoxPoint2D& p, tNoxPoint2D& q) const {
    if (NoInverse) {
        q = p;
        return;
    }
    q = {p.X * Inverse[0][0] + p.Y * Inverse[1][0] + Inverse[2][0],
         p.X * Inverse[0][1] + p.Y * Inverse[1][1] + Inverse[2][1]};
}

} // namespace velmoran
