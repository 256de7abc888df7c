/*
 * Turns a resize of one axis into a table of fixed-point weights, so that resampling needs only
 * integer multiply-adds. For each output index it finds the source span, collects floating-point
 * weights, then scales and rounds them into one shared array, which offset and count slice per
 * index. Both sizes must be at least 1, since their ratio is divided by and in - 1 bounds the
 * span.
 */
#include "imaging/resampler.h"

#include <algorithm>
#include <cmath>

namespace faximage {

AxisWeights buildWeights(uint32_t in, uint32_t out, Filter filter) {
    AxisWeights a;
    a.first.resize(out);
    a.count.resize(out);
    a.offset.resize(out);
    const double scale = double(out) / double(in);
    std::vector<double> w;
    for (uint32_t k = 0; k < out; ++k) {
        w.clear();
        int64_t lo = 0;
        if (filter == Filter::Area) {
            const double a0 = double(k) / scale, a1 = double(k + 1) / scale;
            lo = std::clamp<int64_t>(int64_t(std::floor(a0)), 0, in - 1);
            const int64_t hi = std::clamp<int64_t>(int64_t(std::ceil(a1)) - 1, lo, in - 1);
            for (int64_t i = lo; i <= hi; ++i)
                w.push_back(std::max(0.0, std::min(a1, double(i + 1)) - std::max(a0, double(i))));
        } else {
            // Shrinking widens the triangle so no source pixel is skipped: at half size it reaches
            // 2 pixels each way, while enlarging keeps 1.
            const double support = std::max(1.0, 1.0 / scale);
            const double center = (double(k) + 0.5) / scale - 0.5;
            const int64_t i0 = int64_t(std::ceil(center - support)),
                          i1 = int64_t(std::floor(center + support));
            lo = std::clamp<int64_t>(i0, 0, in - 1);
            const int64_t hi = std::clamp<int64_t>(i1, 0, in - 1);
            w.assign(size_t(hi - lo + 1), 0.0);
            for (int64_t i = i0; i <= i1; ++i) {
                const double v = std::max(0.0, 1.0 - std::abs(double(i) - center) / support);
                w[size_t(std::clamp<int64_t>(i, lo, hi) - lo)] +=
                    v; // edges repeat the border pixel
            }
        }
        double sum = 0;
        for (double v : w)
            sum += v;
        if (sum <= 0) {
            w.assign(1, 1.0);
            sum = 1;
        }
        a.first[k] = uint32_t(lo);
        a.count[k] = uint32_t(w.size());
        a.offset[k] = uint32_t(a.weights.size());
        int32_t total = 0;
        size_t biggest = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            const auto q = int32_t(std::lround(w[i] / sum * AxisWeights::kOne));
            a.weights.push_back(q);
            total += q;
            if (w[i] > w[biggest])
                biggest = i;
        }
        // Rounding can miss kOne, so the largest weight absorbs the difference. Area 5 to 2, k =
        // 0: 1, 1, 0.5 become 6554, 6554, 3277, total 16385, so the first drops to 6553.
        a.weights[a.offset[k] + biggest] += AxisWeights::kOne - total;
        a.maxCount = std::max(a.maxCount, a.count[k]);
    }
    return a;
}

} // namespace faximage
