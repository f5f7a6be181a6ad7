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

namespace {

// Pixels this close to a face's edge are left to the face (its edge may be
// a little off), in pixels.
constexpr int kFaceMargin = 4;
// Growing the objects to the edges: graph-cut rounds, and the objects'
// cores (sure foreground) eroded by kCore pixels at half size.
constexpr int kGrowIterations = 3;
constexpr int kCore = 4;
// Growth beyond this factor of the objects' area is refused.
constexpr double kMostGrowth = 2.0;
constexpr std::uint64_t kGrowSeed = 0x5eed;
// Terms of the colour fit: 1, x, y, x^2, xy, y^2.
constexpr int kTerms = 6;
// Rounds of the colour fit, each on the pixels the last one kept.
constexpr int kFitRounds = 3;
// The quantile of the face's departures that measures its usual departure.
constexpr double kSpreadQuantile = 0.25;
// Pixels sampled on each side of the fit.
constexpr int kFitStep = 3;

// Each Lab channel of the face fitted as a quadratic in x and y (light
// falls off smoothly across a face) by least squares over
// the sampled pixels of `mask` that `keep` holds.
cv::Mat fitFace(const cv::Mat& lab, const cv::Mat& mask, const cv::Mat& keep) {
    cv::Mat a(0, kTerms, CV_64F), b(0, 3, CV_64F);
    for (int y = 0; y < lab.rows; y += kFitStep) {
        for (int x = 0; x < lab.cols; x += kFitStep) {
            if (mask.at<std::uint8_t>(y, x) == 0 || keep.at<std::uint8_t>(y, x) == 0) {
                continue;
            }
            const cv::Vec3b c = lab.at<cv::Vec3b>(y, x);
            const double u = x / static_cast<double>(lab.cols);
            const double v = y / static_cast<double>(lab.rows);
            const double row[kTerms] = {1.0, u, v, u * u, u * v, v * v};
            a.push_back(cv::Mat(1, kTerms, CV_64F, const_cast<double*>(row)));
            const double value[3] = {static_cast<double>(c[0]), static_cast<double>(c[1]),
                                     static_cast<double>(c[2])};
            b.push_back(cv::Mat(1, 3, CV_64F, const_cast<double*>(value)));
        }
    }
    if (a.rows < kTerms) {
        return {};
    }
    cv::Mat coefficients;
    cv::solve(a, b, coefficients, cv::DECOMP_SVD);
    return coefficients;  // kTerms x 3: rows 1, x, y, x^2, xy, y^2; columns L, a, b
}

// Pixels of `mask` that depart from the fitted colour beyond the thresholds.
cv::Mat departures(const cv::Mat& lab, const cv::Mat& mask, const cv::Mat& fit,
                   const ObjectThresholds& thresholds) {
    cv::Mat distance(lab.size(), CV_32F, cv::Scalar(0));
    std::vector<float> sampled;
    for (int y = 0; y < lab.rows; ++y) {
        for (int x = 0; x < lab.cols; ++x) {
            if (mask.at<std::uint8_t>(y, x) == 0) {
                continue;
            }
            const double u = x / static_cast<double>(lab.cols);
            const double v = y / static_cast<double>(lab.rows);
            const cv::Vec3b c = lab.at<cv::Vec3b>(y, x);
            const double terms[kTerms] = {1.0, u, v, u * u, u * v, v * v};
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) {
                double expected = 0.0;
                for (int t = 0; t < kTerms; ++t) {
                    expected += fit.at<double>(t, k) * terms[t];
                }
                const double d = (c[k] - expected) * (k == 0 ? thresholds.lightness : 1.0);
                d2 += d * d;
            }
            distance.at<float>(y, x) = static_cast<float>(std::sqrt(d2));
            if (x % kFitStep == 0 && y % kFitStep == 0) {
                sampled.push_back(distance.at<float>(y, x));
            }
        }
    }
    // A face with texture or uneven light departs more from its fit: its
    // threshold grows with its pixels' usual departure, taken at their lower
    // quartile: where objects cover half a face or more (a kitchen's back
    // wall behind its cabinets), the median is an object's departure.
    double threshold = thresholds.distance;
    if (!sampled.empty()) {
        const std::size_t at = static_cast<std::size_t>(kSpreadQuantile * (sampled.size() - 1));
        std::nth_element(sampled.begin(), sampled.begin() + at, sampled.end());
        threshold = std::max(threshold, thresholds.spread * sampled[at]);
    }
    cv::Mat out = distance > threshold;
    out &= mask;
    return out;
}

// The objects grown or shrunk to the picture's edges: a graph cut (GrabCut,
// at half size) that starts from them as likely foreground, their cores as
// sure foreground and the rest as likely background.
void growToEdges(const cv::Mat& picture, cv::Mat& standing) {
    const cv::Size half(std::max(1, picture.cols / 2), std::max(1, picture.rows / 2));
    cv::Mat small, seeds;
    cv::resize(standing, seeds, half, 0, 0, cv::INTER_NEAREST);
    // GrabCut needs pixels of both kinds to start its colour models from.
    const int count = cv::countNonZero(seeds);
    if (count == 0 || count == static_cast<int>(seeds.total())) {
        return;
    }
    cv::resize(picture, small, half, 0, 0, cv::INTER_AREA);
    cv::Mat mask(half, CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
    mask.setTo(cv::Scalar(cv::GC_PR_FGD), seeds);
    cv::Mat core;
    cv::erode(seeds, core,
              cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * kCore + 1, 2 * kCore + 1)));
    mask.setTo(cv::Scalar(cv::GC_FGD), core);
    cv::Mat background, foreground;
    // GrabCut seeds its colour models from the thread's random numbers: the
    // same start every time gives the same answer every time.
    cv::theRNG() = cv::RNG(kGrowSeed);
    cv::grabCut(small, mask, cv::Rect(), background, foreground, kGrowIterations,
                cv::GC_INIT_WITH_MASK);
    const cv::Mat grown = (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
    // A cut that floods the faces found their colours, not the objects'.
    if (cv::countNonZero(grown) > kMostGrowth * cv::countNonZero(seeds)) {
        return;
    }
    cv::resize(grown, standing, standing.size(), 0, 0, cv::INTER_NEAREST);
}

}  // namespace

std::vector<PhotoPolygon> outlineObjectsOnFaces(const std::uint8_t* rgb, int width, int height,
                                                const std::vector<PhotoPolygon>& faces,
                                                const ObjectThresholds& thresholds,
                                                double leastArea, double tolerance) {
    std::vector<PhotoPolygon> objects;
    if (rgb == nullptr || width <= 0 || height <= 0) {
        return objects;
    }
    const cv::Mat picture(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb));
    cv::Mat smooth, lab;
    cv::medianBlur(picture, smooth, 5);
    cv::cvtColor(smooth, lab, cv::COLOR_RGB2Lab);
    cv::Mat standing(height, width, CV_8UC1, cv::Scalar(0));
    const cv::Mat margin =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kFaceMargin + 1, 2 * kFaceMargin + 1));
    for (const PhotoPolygon& face : faces) {
        if (face.size() < 3) {
            continue;
        }
        std::vector<cv::Point> points;
        for (const PhotoPoint& p : face) {
            points.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
        }
        cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
        cv::erode(mask, mask, margin);
        cv::Mat keep = mask.clone();
        cv::Mat fit;
        for (int round = 0; round < kFitRounds; ++round) {
            cv::Mat next = fitFace(lab, mask, keep);
            if (next.empty()) {
                break;
            }
            fit = next;
            cv::Mat out = departures(lab, mask, fit, thresholds);
            cv::bitwise_not(out, keep);
        }
        if (fit.empty()) {
            continue;
        }
        standing |= departures(lab, mask, fit, thresholds);
    }
    const cv::Mat small = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    const cv::Mat large = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(11, 11));
    cv::morphologyEx(standing, standing, cv::MORPH_OPEN, small);
    cv::morphologyEx(standing, standing, cv::MORPH_CLOSE, large);
    if (thresholds.followEdges) {
        growToEdges(picture, standing);
        cv::morphologyEx(standing, standing, cv::MORPH_OPEN, small);
        cv::morphologyEx(standing, standing, cv::MORPH_CLOSE, large);
    }
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(standing, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const std::vector<cv::Point>& contour : contours) {
        if (cv::contourArea(contour) < leastArea) {
            continue;
        }
        std::vector<cv::Point> simple;
        cv::approxPolyDP(contour, simple, tolerance, true);
        if (simple.size() < 3) {
            continue;
        }
        PhotoPolygon outline;
        for (const cv::Point& p : simple) {
            outline.push_back({p.x + 0.5, p.y + 0.5});
        }
        objects.push_back(std::move(outline));
    }
    return objects;
}
