#include "creation/LineSegments.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Pictures noisier than this (grey levels) are smoothed before the detector
// runs, with a Gaussian of kSmoothing times their noise, at most kMostSmoothing
// pixels: noise breaks long edges into short pieces that fall under the
// least length, and bends the rest.
constexpr double kNoisy = 3.0;
constexpr double kSmoothing = 0.15;
constexpr double kMostSmoothing = 2.0;

}  // namespace

double pictureNoise(const std::uint8_t* grey, int width, int height) {
    if (width < 3 || height < 3) {
        return 0.0;
    }
    // The picture's second differences ([1 -2 1] across and down), whose
    // mean absolute value measures white noise and hardly any smooth shading.
    double sum = 0.0;
    for (int y = 1; y + 1 < height; ++y) {
        const std::uint8_t* above = grey + static_cast<std::size_t>(y - 1) * width;
        const std::uint8_t* row = above + width;
        const std::uint8_t* below = row + width;
        for (int x = 1; x + 1 < width; ++x) {
            const int v = above[x - 1] - 2 * above[x] + above[x + 1] - 2 * row[x - 1] +
                          4 * row[x] - 2 * row[x + 1] + below[x - 1] - 2 * below[x] + below[x + 1];
            sum += std::abs(v);
        }
    }
    return std::sqrt(M_PI / 2.0) * sum / (6.0 * (width - 2.0) * (height - 2.0));
}

double LineSegment::length() const {
    return std::hypot(b.x - a.x, b.y - a.y);
}

std::vector<LineSegment> detectLineSegments(const std::uint8_t* grey, int width, int height,
                                            double minLength) {
    std::vector<LineSegment> segments;
    if (width < 3 || height < 3) {
        return segments;
    }
    cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
    const double noise = pictureNoise(grey, width, height);
    if (noise > kNoisy) {
        cv::Mat smooth;
        cv::GaussianBlur(picture, smooth, cv::Size(), std::min(kMostSmoothing, kSmoothing * noise));
        picture = smooth;
    }
    // The standard refinement, which also splits curved edges into straight parts.
    const cv::Ptr<cv::LineSegmentDetector> detector =
        cv::createLineSegmentDetector(cv::LSD_REFINE_STD);
    std::vector<cv::Vec4f> found;
    detector->detect(picture, found);
    segments.reserve(found.size());
    for (const cv::Vec4f& f : found) {
        // The detector works in pixel centres: (0, 0) is the centre of the
        // first pixel, half a pixel from our origin.
        LineSegment s{{f[0] + 0.5, f[1] + 0.5}, {f[2] + 0.5, f[3] + 0.5}};
        if (s.length() >= minLength) {
            segments.push_back(s);
        }
    }
    return segments;
}
