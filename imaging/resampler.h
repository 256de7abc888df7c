#pragma once
// Fitting a page into another size and reducing it to one bit, row by row
// (part of the fax image operations, whose interface is faxconvert.h).

#include "imaging/pagesource.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace faximage {

enum class Filter {
    Area,    // box filter on coverage: keeps thin strokes of black-on-white pages
    Triangle // linear filter
};

// Fixed-point weights of one axis: output index k takes source indices
// first[k] .. first[k] + count[k] - 1 with weights summing to kOne.
struct AxisWeights {
    static constexpr int32_t kOne = 1 << 14;
    std::vector<uint32_t> first, count, offset;
    std::vector<int32_t> weights;
    uint32_t maxCount = 0;
};

// The weights of one axis going from in to out pixels.
AxisWeights buildWeights(uint32_t in, uint32_t out, Filter filter);

// Fits a page into outW x outH and reduces it to one bit. Rows are pulled from
// the source as they are needed; only a window of filtered rows is kept.
// Blank (all white) rows cost next to nothing: documents are mostly paper.
class Resampler {
public:
    Resampler(PageSource& src, const PageInfo& page, uint32_t outW, uint32_t outH, Filter filter,
              double blackFraction)
        : m_src(src), m_page(page), m_outW(outW), m_x(buildWeights(page.width, outW, filter)),
          m_y(buildWeights(page.height, outH, filter)) {
        m_ring = m_y.maxCount;
        m_rows.assign(size_t(m_ring) * outW, 0);
        m_blank.assign(m_ring, true);
        m_taps = m_x.maxCount;
        // Every output pixel reads m_taps source pixels (missing weights are 0),
        // so the horizontal loop has a fixed length; pad the row to match.
        m_dark.assign(size_t(page.width) + m_taps + 8, 0);
        m_wx.assign(size_t(outW) * m_taps, 0);
        for (uint32_t k = 0; k < outW; ++k)
            for (uint32_t i = 0; i < m_x.count[k]; ++i)
                m_wx[size_t(k) * m_taps + i] = m_x.weights[m_x.offset[k] + i];
        m_acc.assign(outW, 0);
        // Darkness is 0..255 << 8 after the horizontal pass, then weighted by kOne.
        m_threshold = uint32_t(std::lround(blackFraction * 65280.0 * AxisWeights::kOne));
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                m_expand[b][i] = (b & (0x80 >> i)) ? 255 : 0;
    }

    // Produces output row r (rows are asked for in order) as packed bits, 1 = black.
    // The loops below work on local copies of the sizes and pointers: stores
    // through a byte pointer may alias any member, which would keep the
    // compiler from vectorising them.
    void row(uint32_t r, uint8_t* packed) {
        const uint32_t first = m_y.first[r], count = m_y.count[r];
        while (m_loaded < first + count)
            loadRow();
        const uint32_t outW = m_outW;
        std::memset(packed, 0, (outW + 7) / 8);
        const int32_t* wy = m_y.weights.data() + m_y.offset[r];
        uint32_t* const acc = m_acc.data();
        bool any = false;
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t slot = (first + j) % m_ring;
            if (m_blank[slot] || wy[j] == 0)
                continue;
            const uint16_t* const h = m_rows.data() + size_t(slot) * outW;
            const uint32_t weight = uint32_t(wy[j]);
            if (!any)
                for (uint32_t k = 0; k < outW; ++k)
                    acc[k] = weight * h[k];
            else
                for (uint32_t k = 0; k < outW; ++k)
                    acc[k] += weight * h[k];
            any = true;
        }
        if (!any)
            return;
        // Eight pixels to a byte, the leftmost in the high bit.
        const uint32_t threshold = m_threshold;
        const uint32_t whole = outW / 8;
        for (uint32_t b = 0; b < whole; ++b) {
            const uint32_t* a = acc + size_t(b) * 8;
            uint32_t bits = 0;
            for (uint32_t i = 0; i < 8; ++i)
                bits |= uint32_t(a[i] >= threshold) << (7 - i);
            packed[b] = uint8_t(bits);
        }
        for (uint32_t k = whole * 8; k < outW; ++k)
            if (acc[k] >= threshold)
                packed[k >> 3] |= uint8_t(0x80 >> (k & 7));
    }

private:
    template <uint32_t Taps> void horizontal(uint16_t* h) const {
        const uint8_t* d = m_dark.data();
        const int32_t* w = m_wx.data();
        const uint32_t* firsts = m_x.first.data();
        const uint32_t outW = m_outW;
        for (uint32_t k = 0; k < outW; ++k, w += Taps) {
            const uint8_t* s = d + firsts[k];
            // Mostly paper: four white source pixels (the taps and maybe one
            // more; m_dark is padded) make a white output pixel at once.
            uint32_t quad = 0;
            std::memcpy(&quad, s, sizeof quad);
            if (quad == 0) {
                h[k] = 0;
                continue;
            }
            int32_t sum = 0;
            for (uint32_t i = 0; i < Taps; ++i)
                sum += w[i] * s[i];
            h[k] = uint16_t(sum >> 6);
        }
    }

    void horizontalAny(uint16_t* h) const {
        const uint8_t* d = m_dark.data();
        const int32_t* w = m_wx.data();
        const uint32_t* firsts = m_x.first.data();
        const uint32_t outW = m_outW, taps = m_taps;
        for (uint32_t k = 0; k < outW; ++k, w += taps) {
            const uint8_t* s = d + firsts[k];
            int32_t sum = 0;
            for (uint32_t i = 0; i < taps; ++i)
                sum += w[i] * s[i];
            h[k] = uint16_t(sum >> 6);
        }
    }

    void loadRow() {
        const uint8_t* in = m_src.nextRow();
        uint8_t* d = m_dark.data();
        const uint32_t w = m_page.width;
        const uint32_t slot = m_loaded % m_ring;
        ++m_loaded;
        bool blank = true;
        if (m_page.bilevel) {
            const uint32_t bytes = (w + 7) / 8;
            for (uint32_t i = 0; i < bytes && blank; ++i)
                blank = in[i] == 0;
            if (!blank)
                for (uint32_t i = 0; i < bytes; ++i)
                    std::memcpy(d + size_t(i) * 8, m_expand[in[i]].data(), 8);
        } else {
            uint8_t low = 255;
            for (uint32_t i = 0; i < w; ++i) {
                d[i] = uint8_t(255 - in[i]);
                low = std::min(low, in[i]);
            }
            blank = low == 255;
        }
        m_blank[slot] = blank;
        if (blank)
            return;
        uint16_t* h = m_rows.data() + size_t(slot) * m_outW;
        switch (m_taps) {
        case 1:
            horizontal<1>(h);
            break;
        case 2:
            horizontal<2>(h);
            break;
        case 3:
            horizontal<3>(h);
            break;
        case 4:
            horizontal<4>(h);
            break;
        default:
            horizontalAny(h);
            break;
        }
    }

    PageSource& m_src;
    PageInfo m_page;
    uint32_t m_outW;
    AxisWeights m_x, m_y;
    uint32_t m_ring = 1, m_loaded = 0, m_taps = 1;
    std::vector<uint16_t> m_rows;
    std::vector<bool> m_blank;
    std::vector<uint8_t> m_dark;
    std::vector<int32_t> m_wx;
    std::vector<uint32_t> m_acc;
    uint32_t m_threshold = 0;
    std::array<std::array<uint8_t, 8>, 256> m_expand{};
};

} // namespace faximage
