#include "creation/EdgeFollowing.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>

namespace {

// Paths are prepared inside a window around the placed point reaching this
// share of the picture's width and height to each side: the search over it
// is what preparing costs. A pointer outside it is reached by a straight
// line from the window's edge.
constexpr double kWindowReach = 1.0 / 3.0;

}  // namespace

struct EdgeFollower::Work {
    cv::Mat picture;  // the whole picture, RGB
    cv::segmentation::IntelligentScissorsMB scissors;
    int width = 0;
    int height = 0;
    bool prepared = false;
    cv::Point from;
    cv::Rect window;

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
    next->picture = cv::Mat(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb)).clone();
    // Edges found by Canny, gradients capped so that one very strong edge
    // does not make every weaker one look alike.
    next->scissors.setEdgeFeatureCannyParameters(32, 100);
    next->scissors.setGradientMagnitudeMaxLimit(200);
    work = std::move(next);
}

bool EdgeFollower::prepare(PhotoPoint from) {
    if (!work) {
        return false;
    }
    work->from = work->pixelOf(from);
    const int reachX = std::max(2, static_cast<int>(work->width * kWindowReach));
    const int reachY = std::max(2, static_cast<int>(work->height * kWindowReach));
    work->window = cv::Rect(work->from.x - reachX, work->from.y - reachY, 2 * reachX + 1,
                            2 * reachY + 1) &
                   cv::Rect(0, 0, work->width, work->height);
    work->scissors.applyImage(work->picture(work->window));
    work->scissors.buildMap(work->from - work->window.tl());
    work->prepared = true;
    return true;
}

std::optional<PhotoPolygon> EdgeFollower::pathTo(PhotoPoint to) const {
    if (!work || !work->prepared) {
        return std::nullopt;
    }
    const cv::Point target = work->pixelOf(to);
    const cv::Rect& w = work->window;
    const cv::Point inside(std::clamp(target.x, w.x, w.x + w.width - 1),
                           std::clamp(target.y, w.y, w.y + w.height - 1));
    std::vector<cv::Point> contour;
    work->scissors.getContour(inside - w.tl(), contour, false);
    PhotoPolygon path;
    path.reserve(contour.size() + 1);
    // Pixel centres: the path runs through the middle of its pixels.
    for (const cv::Point& p : contour) {
        path.push_back({p.x + w.x + 0.5, p.y + w.y + 0.5});
    }
    if (path.empty()) {
        path.push_back({work->from.x + 0.5, work->from.y + 0.5});
    }
    if (inside != target) {
        path.push_back({target.x + 0.5, target.y + 0.5});
    }
    return path;
}
