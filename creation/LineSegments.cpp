#include "creation/LineSegments.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

double LineSegment::length() const {
    return std::hypot(b.x - a.x, b.y - a.y);
}

std::vector<LineSegment> detectLineSegments(const std::uint8_t* grey, int width, int height,
                                            double minLength) {
    std::vector<LineSegment> segments;
    if (width < 3 || height < 3) {
        return segments;
    }
    const cv::Mat picture(height, width, CV_8UC1, const_cast<std::uint8_t*>(grey));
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
