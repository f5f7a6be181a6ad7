#include "creation/ForegroundOutline.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// The box's surroundings taken as sure background, as a share of its size.
constexpr double kMargin = 0.15;
// Segmentation works on at most this many pixels along the box's long side.
constexpr int kWorkSide = 240;
constexpr int kIterations = 4;
// The seed of the colour models' start: the same box gives the same outline.
constexpr std::uint64_t kSeed = 0x5eedu;

}  // namespace

PhotoPolygon outlineForeground(const std::uint8_t* rgb, int width, int height, double boxX,
                               double boxY, double boxWidth, double boxHeight, double tolerance) {
    if (width <= 0 || height <= 0 || !(boxWidth >= 4.0) || !(boxHeight >= 4.0) ||
        !std::isfinite(boxX) || !std::isfinite(boxY) || !std::isfinite(boxWidth) ||
        !std::isfinite(boxHeight)) {
        return {};
    }
    const double x0 = std::max(0.0, boxX), y0 = std::max(0.0, boxY);
    const double x1 = std::min<double>(width, boxX + boxWidth);
    const double y1 = std::min<double>(height, boxY + boxHeight);
    if (x1 - x0 < 4.0 || y1 - y0 < 4.0) {
        return {};
    }
    // The crop: the box and a margin around it, inside the picture.
    const double mx = kMargin * (x1 - x0), my = kMargin * (y1 - y0);
    const int cx0 = std::max(0, static_cast<int>(x0 - mx));
    const int cy0 = std::max(0, static_cast<int>(y0 - my));
    const int cx1 = std::min(width, static_cast<int>(std::ceil(x1 + mx)));
    const int cy1 = std::min(height, static_cast<int>(std::ceil(y1 + my)));
    const cv::Mat picture(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb));
    cv::Mat crop = picture(cv::Rect(cx0, cy0, cx1 - cx0, cy1 - cy0));
    const double scale = std::min(1.0, static_cast<double>(kWorkSide) / std::max(crop.cols, crop.rows));
    cv::Mat small;
    cv::resize(crop, small, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Rect box(static_cast<int>((x0 - cx0) * scale), static_cast<int>((y0 - cy0) * scale),
                 static_cast<int>((x1 - x0) * scale), static_cast<int>((y1 - y0) * scale));
    box &= cv::Rect(0, 0, small.cols, small.rows);
    if (box.width < 2 || box.height < 2) {
        return {};
    }
    cv::Mat mask, background, foreground;
    cv::theRNG().state = kSeed;
    cv::grabCut(small, mask, box, background, foreground, kIterations, cv::GC_INIT_WITH_RECT);
    cv::Mat object = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(object, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    const std::vector<cv::Point>* largest = nullptr;
    double largestArea = 0.0;
    for (const auto& c : contours) {
        const double area = cv::contourArea(c);
        if (area > largestArea) {
            largestArea = area;
            largest = &c;
        }
    }
    // Too small a part is noise, not an object.
    if (largest == nullptr || largestArea < 0.02 * box.area()) {
        return {};
    }
    PhotoPolygon outline;
    for (const cv::Point& p : *largest) {
        // Contour pixels to the photo: their centres, back at full size.
        outline.push_back({cx0 + (p.x + 0.5) / scale, cy0 + (p.y + 0.5) / scale});
    }
    return simplifyPolygon(outline, tolerance);
}
