// The generated scenes' pieces that the Remove and Matte benchmarks share: the textured plate
// and the layer's box shape around a moving object.
#pragma once

#include "standin/model/LayerGeometry.h"

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace benchscene {

// The plate's texture moved by shift, its terms split by the angle-sum identities into
// products of a function of x and one of y, so that a frame costs tables of its width and
// height rather than trigonometry at every pixel. The pattern's scale follows the width
// (one at 480 pixels and below).
class TextureTables {
public:
    TextureTables(int width, int height, const QPointF& shift = QPointF())
    {
        const double scale = std::max(1.0, width / 480.0);
        for (int c = 0; c < 3; ++c)
            for (int t = 0; t < kiTerms; ++t) {
                m_x[c][t].resize(std::size_t(width));
                m_y[c][t].resize(std::size_t(height));
            }
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < width; ++x) {
                const double u = (x - shift.x()) / scale;
                const std::size_t i = std::size_t(x);
                m_x[c][0][i] = 45.0 * std::sin(0.23 * u + 0.9 * c);
                m_x[c][1][i] = 30.0 * std::sin(0.07 * u);
                m_x[c][2][i] = 30.0 * std::cos(0.07 * u);
                m_x[c][3][i] = 15.0 * std::cos(0.31 * u + c);
                m_x[c][4][i] = 15.0 * std::sin(0.31 * u + c);
            }
            for (int y = 0; y < height; ++y) {
                const double v = (y - shift.y()) / scale;
                const std::size_t i = std::size_t(y);
                m_y[c][0][i] = std::cos(0.19 * v);
                m_y[c][1][i] = std::cos(0.14 * v);
                m_y[c][2][i] = std::sin(0.14 * v);
                m_y[c][3][i] = std::cos(0.27 * v);
                m_y[c][4][i] = std::sin(0.27 * v);
            }
        }
    }

    int iValue(int x, int y, int c) const
    {
        double value = 128.0;
        for (int t = 0; t < kiTerms; ++t)
            value += m_x[c][t][std::size_t(x)] * m_y[c][t][std::size_t(y)];
        return int(std::lround(std::clamp(value, 0.0, 255.0)));
    }

private:
    static constexpr int kiTerms = 5;
    std::vector<double> m_x[3][kiTerms];
    std::vector<double> m_y[3][kiTerms];
};

// A layer's shape: the box of half-sizes halfX and halfY around the centre, clockwise from
// the top left.
inline std::vector<standin::ShapePoint> vecBoxShape(const QPointF& centre, double halfX, double halfY)
{
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4] = {{-halfX, -halfY}, {halfX, -halfY}, {halfX, halfY}, {-halfX, halfY}};
    for (std::size_t i = 0; i < 4; ++i) {
        shape[i].dX = centre.x() + corners[i].x();
        shape[i].dY = centre.y() + corners[i].y();
    }
    return shape;
}

} // namespace benchscene
