#pragma once

#include <QPoint>
#include <QSize>
#include <cmath>

namespace calllink {

// Positions and sizes are kept in twips, so settings files keep their meaning:
// 15 twips to the logical pixel.
inline constexpr int TwipsPerPixel = 15;

inline int TwipsToPixels(int twips)
{
    return static_cast<int>(std::lround(static_cast<double>(twips) / TwipsPerPixel));
}

inline int PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

inline QPoint TwipsToPixels(QPoint twips)
{
    return {TwipsToPixels(twips.x()), TwipsToPixels(twips.y())};
}

inline QPoint PixelsToTwips(QPoint pixels)
{
    return {PixelsToTwips(pixels.x()), PixelsToTwips(pixels.y())};
}

inline QSize PixelsToTwips(QSize pixels)
{
    return {PixelsToTwips(pixels.width()), PixelsToTwips(pixels.height())};
}

} // namespace calllink
