#include "creation/EdgeFollowing.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

struct EdgeFollower::Work {
    cv::segmentation::IntelligentScissorsMB scissors;
    int width = 0;
    int height = 0;
    bool prepared = false;
    cv::Point from;

    cv::Point pixelOf(PhotoPoint p) const {
        return {std::clamp(static_cast<int>(p.x), 0, width - 1),
                std::clamp(static_cast<int>(p.y), 0, height - 1)};
    }
};

EdgeFollower::EdgeFollower() = default;
EdgeFollower::~EdgeFollower() = default;

void EdgeFollower::setPicture(const std::uint8_t* rgb, int width, int height) {
    work.reset();
    if (width < 2 || height < 2) {
        return;
    }
    auto next = std::make_unique<Work>();
    next->width = width;
    next->height = height;
    // Edges found by Canny, gradients capped so that one very strong edge
    // does not make every weaker one look alike.
    next->scissors.setEdgeFeatureCannyParameters(32, 100);
    next->scissors.setGradientMagnitudeMaxLimit(200);
    const cv::Mat picture(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb));
    next->scissors.applyImage(picture);
    work = std::move(next);
}

bool EdgeFollower::prepare(PhotoPoint from) {
    if (!work) {
        return false;
    }
    work->from = work->pixelOf(from);
    work->scissors.buildMap(work->from);
    work->prepared = true;
    return true;
}

std::optional<PhotoPolygon> EdgeFollower::pathTo(PhotoPoint to) const {
    if (!work || !work->prepared) {
        return std::nullopt;
    }
    std::vector<cv::Point> contour;
    work->scissors.getContour(work->pixelOf(to), contour, false);
    PhotoPolygon path;
    path.reserve(contour.size());
    // Pixel centres: the path runs through the middle of its pixels.
    for (const cv::Point& p : contour) {
        path.push_back({p.x + 0.5, p.y + 0.5});
    }
    if (path.empty()) {
        path.push_back({work->from.x + 0.5, work->from.y + 0.5});
    }
    return path;
}
