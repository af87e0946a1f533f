#include "core/image_decode.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include <zlib.h>

#include "core/util/format.hpp"

// stb_image trusts what a file declares: it grows its buffers to whatever a compressed
// stream inflates to, allocates a chunk's claimed length before reading it, reads zeros
// past the end of short files and leaves some of its own state uninitialised for files
// that skip a table. Every decode here therefore runs under an allocation budget derived
// from the picture's declared size (refused as soon as it is passed), every allocation
// is zero-filled (a broken file decodes the same way every time), and the structure the
// decoder skips over unchecked is checked before the bytes are handed to it.
namespace zembrio::image {
namespace {

// The memory one decode on this thread may hold at once; none outside a decode.
struct Budget {
    std::size_t limit = 0;
    std::size_t used = 0;
    bool exceeded = false;
};
thread_local Budget* t_budget = nullptr;

// Each block carries its size in front, so realloc and free can keep the account.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* budget_take(std::size_t size, void* old) {
    Budget* b = t_budget;
    const std::size_t old_size =
        old != nullptr ? *reinterpret_cast<std::size_t*>(static_cast<char*>(old) - kHeader) : 0;
    if (b == nullptr || size > SIZE_MAX - kHeader || size > b->limit ||
        b->used - old_size > b->limit - size) {
        if (b != nullptr) b->exceeded = true;
        return nullptr;
    }
    char* base = old != nullptr ? static_cast<char*>(old) - kHeader : nullptr;
    char* block = static_cast<char*>(std::realloc(base, size + kHeader));
    if (block == nullptr) return nullptr;
    if (size > old_size) std::memset(block + kHeader + old_size, 0, size - old_size);
    *reinterpret_cast<std::size_t*>(block) = size;
    b->used = b->used - old_size + size;
    return block + kHeader;
}

void* budget_malloc(std::size_t size) { return budget_take(size, nullptr); }
void* budget_realloc(void* p, std::size_t size) { return budget_take(size, p); }
void budget_free(void* p) {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - kHeader;
    if (t_budget != nullptr) t_budget->used -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace
}  // namespace zembrio::image

// Only the formats the program offers; the others guess too eagerly from content.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
// Above every caller's edge limit, so that the callers' own messages come first; the
// budget is what bounds the memory.
#define STBI_MAX_DIMENSIONS 65536
#define STBI_MALLOC(sz) zembrio::image::budget_malloc(sz)
#define STBI_REALLOC(p, newsz) zembrio::image::budget_realloc(p, newsz)
#define STBI_FREE(p) zembrio::image::budget_free(p)
#include <stb_image.h>

namespace zembrio::image {
namespace {

// Header parsing needs the decoder's context structures and nothing in proportion to the file.
constexpr std::size_t kProbeBudget = std::size_t{1} << 20;
// Beyond the picture itself a decode holds at most the file, the inflated rows, the
// de-filtered or 16-bit pixels, and the tables of its format: a few times the RGBA size.
constexpr std::size_t kPictureFactor = 5;
constexpr std::size_t kSlack = std::size_t{1} << 20;
// The largest picture any caller accepts (they check first, with their own messages).
constexpr std::uint64_t kPixelCeiling = 16'777'216;

class BudgetScope {
  public:
    explicit BudgetScope(std::size_t limit) : budget_{limit, 0, false}, outer_(t_budget) {
        t_budget = &budget_;
    }
    ~BudgetScope() { t_budget = outer_; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
    const Budget& budget() const { return budget_; }

  private:
    Budget budget_;
    Budget* outer_;
};

std::string reason(const BudgetScope& scope) {
    if (scope.budget().exceeded) {
        return format("decoding needs more than the {} bytes the picture's declared size allows",
                      scope.budget().limit);
    }
    const char* r = stbi_failure_reason();
    return r != nullptr ? std::string(r) : std::string("unknown decoder failure");
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }

using Bytes = std::span<const std::uint8_t>;

// What the structural checks make of a file: refused with a message, or handed over
// (possibly as a cleaned copy).
struct Checked {
    std::optional<std::string> refusal;
    std::vector<std::uint8_t> cleaned;  // used instead of the file when not empty
};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every chunk must lie within the file. Empty data chunks carry nothing and are dropped
// (the decoder copies from a buffer it has not allocated yet for them). A palette shorter
// than the pixels' indices can reach is padded with black: the decoder keeps its palette
// on the stack and would colour those pixels with whatever the stack held.
Checked check_png(Bytes b) {
    Checked out;
    bool empty_data = false;
    bool short_palette = false;
    std::uint32_t palette_entries = 0;  // of the last palette, as the decoder counts them
    std::uint32_t indices = 0;          // that an indexed picture's pixels can take; 0: not indexed
    bool seen_header = false;
    for (std::size_t at = 8; at + 8 <= b.size();) {
        const std::uint32_t length = be32(&b[at]);
        if (length > b.size() - at - 8 || b.size() - at - 8 - length < 4) {
            out.refusal = format("corrupt PNG: a chunk of {} bytes runs past the end of the file", length);
            return out;
        }
        const auto is = [&](const char* type) { return std::memcmp(&b[at + 4], type, 4) == 0; };
        const std::uint8_t* data = &b[at + 8];
        empty_data = empty_data || (is("IDAT") && length == 0);
        if (is("IHDR") && !seen_header && length == 13) {
            seen_header = true;
            const std::uint8_t depth = data[8];
            if (data[9] == 3 && depth <= 8) indices = std::uint32_t{1} << depth;
        } else if (is("PLTE") && length % 3 == 0 && length <= 256 * 3) {
            palette_entries = length / 3;
            // An empty one is the decoder's to refuse.
            short_palette = short_palette || (palette_entries != 0 && palette_entries < indices);
        } else if (is("tRNS") && indices != 0 && palette_entries != 0 && length > palette_entries) {
            // The decoder refuses this against the palette it read, not the padded one.
            out.refusal =
                format("corrupt PNG: {} transparency entries for a palette of {}", length, palette_entries);
            return out;
        }
        if (is("IEND")) break;
        at += 12 + std::size_t{length};
    }
    if (!empty_data && !short_palette) return out;
    out.cleaned.assign(b.begin(), b.begin() + 8);
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::size_t length = be32(&b[at]);
        const auto is = [&](const char* type) { return std::memcmp(&b[at + 4], type, 4) == 0; };
        if (is("PLTE") && length != 0 && length % 3 == 0 && length / 3 < indices) {
            std::vector<std::uint8_t> body(&b[at + 4], &b[at + 8 + length]);
            body.resize(4 + std::size_t{indices} * 3, 0);
            put_be32(out.cleaned, static_cast<std::uint32_t>(body.size() - 4));
            out.cleaned.insert(out.cleaned.end(), body.begin(), body.end());
            put_be32(out.cleaned,
                     static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
        } else if (!(length == 0 && is("IDAT"))) {
            out.cleaned.insert(out.cleaned.end(), b.begin() + at, b.begin() + at + 12 + length);
        }
        if (is("IEND")) break;
        at += 12 + length;
    }
    return out;
}

// The palette lies between the headers and the pixel data. The decoder counts it from the
// data's offset, an OS/2 header's four entries short (negative for a two-entry palette),
// and negative when the offset lies inside the headers; it keeps the palette on the stack,
// so the entries it does not read, and those past a palette shorter than the pixels'
// indices reach, colour pixels with whatever the stack held. A file whose count falls
// short is handed over with the full 2^bpp entries (its own, then black), which the
// decoder counts right.
void check_bmp_palette(Bytes b, std::uint64_t offset, std::uint32_t header, std::uint32_t bpp, Checked& out) {
    if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124) return;
    const std::uint64_t start = 14 + std::uint64_t{header};
    const std::uint64_t entry = header == 12 ? 3 : 4;
    if (offset < start) {
        out.refusal = format("corrupt BMP: the pixel data at offset {} lies inside the {} bytes of headers",
                             offset, start);
        return;
    }
    const std::uint64_t present = (offset - start) / entry;
    if (present == 0) {
        out.refusal = format("corrupt BMP: a {}-bit picture without a palette", bpp);
        return;
    }
    const std::uint64_t needed = std::uint64_t{1} << bpp;
    // The decoder's count (C division truncates towards zero; the shift of a negative
    // number keeps its sign). Above 256 it refuses the file itself.
    const std::int64_t room = static_cast<std::int64_t>(offset) - 14;
    const std::int64_t counted = header == 12 ? (room - 24) / 3 : (room - header) >> 2;
    if (counted >= static_cast<std::int64_t>(needed)) return;
    out.cleaned.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(start));
    const std::uint64_t kept = std::min(present, needed);
    out.cleaned.insert(out.cleaned.end(), b.begin() + static_cast<std::ptrdiff_t>(start),
                       b.begin() + static_cast<std::ptrdiff_t>(start + kept * entry));
    out.cleaned.resize(out.cleaned.size() + (needed - kept) * entry, 0);
    // The decoder skips the 12 bytes it left out of an OS/2 header's count.
    if (header == 12) out.cleaned.resize(out.cleaned.size() + 12, 0);
    put_le32(&out.cleaned[10], static_cast<std::uint32_t>(out.cleaned.size()));
    out.cleaned.insert(out.cleaned.end(), b.begin() + static_cast<std::ptrdiff_t>(offset), b.end());
}

// Uncompressed pixel rows must all be present: the decoder reads zeros past the end.
Checked check_bmp(Bytes b) {
    Checked out;
    // The fields the checks need, read as the decoder reads them: zeros past the end.
    std::uint8_t head[34] = {};
    std::memcpy(head, b.data(), std::min(b.size(), sizeof head));
    const std::uint64_t offset = le32(&head[10]);
    const std::uint32_t header = le32(&head[14]);
    std::int64_t w = 0, h = 0;
    std::uint32_t bpp = 0, compression = 0;
    if (header == 12) {
        w = le16(&head[18]);
        h = le16(&head[20]);
        bpp = le16(&head[24]);
    } else {
        w = static_cast<std::int32_t>(le32(&head[18]));
        h = static_cast<std::int32_t>(le32(&head[22]));
        bpp = le16(&head[28]);
        compression = le32(&head[30]);
    }
    if (h < 0) h = -h;
    if (w < 0 || w > STBI_MAX_DIMENSIONS || h > STBI_MAX_DIMENSIONS) {
        out.refusal = format("corrupt BMP: a size of {} x {} pixels", w, h);
        return out;
    }
    // The decoder reads the field as a signed number and takes a negative one for none;
    // it refuses 1, 2 (RLE) and 4 up.
    const auto compress = static_cast<std::int32_t>(compression);
    if (compress == 1 || compress == 2 || compress >= 4) return out;
    const std::uint64_t stride = (static_cast<std::uint64_t>(w) * bpp + 31) / 32 * 4;
    const std::uint64_t need = stride * static_cast<std::uint64_t>(h);
    if (offset > b.size() || need > b.size() - offset) {
        out.refusal =
            format("corrupt BMP: {} x {} pixels at {} bits need {} bytes of pixel data, the file holds {}", w,
                   h, bpp, need, offset > b.size() ? 0 : b.size() - offset);
        return out;
    }
    if (compress <= 0 && (bpp == 1 || bpp == 4 || bpp == 8)) check_bmp_palette(b, offset, header, bpp, out);
    return out;
}

// Huffman tables hold at most 256 codes, and every table a scan decodes with must have
// been defined before it: the decoder reads undefined ones from uninitialised state.
Checked check_jpeg(Bytes b, std::size_t at) {
    Checked out;
    bool defined[2][4] = {};
    bool progressive = false;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) {
            ++at;  // the decoder passes over bytes between segments to the next marker
            continue;
        }
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9) return out;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (marker == 0xC4) {
            // As the decoder reads it: tables one after another while the length lasts,
            // each one's counts taken even where they run past the segment (or the file,
            // which reads as zeros).
            const auto byte = [&](std::size_t i) -> std::size_t { return i < b.size() ? b[i] : 0; };
            std::int64_t left = static_cast<std::int64_t>(length) - 2;
            for (std::size_t p = at + 4; left > 0;) {
                const std::size_t tc = byte(p) >> 4, th = byte(p) & 15;
                if (tc > 1 || th > 3) return out;  // the decoder refuses the table
                std::size_t n = 0;
                for (std::size_t i = 1; i <= 16; ++i) n += byte(p + i);
                if (n > 256) {
                    out.refusal = format("corrupt JPEG: a Huffman table of {} codes (at most 256)", n);
                    return out;
                }
                defined[tc][th] = true;
                p += 17 + n;
                left -= static_cast<std::int64_t>(17 + n);
            }
        }
        if (length < 2 || length > b.size() - at - 2) return out;  // truncated: nothing follows
        const Bytes seg = b.subspan(at + 4, length - 2);
        if (marker == 0xC2) progressive = true;
        if (marker == 0xDA) {
            if (seg.empty() || seg.size() < 1 + 2 * std::size_t{seg[0]} + 3) return out;
            const std::size_t n = seg[0];
            const std::uint8_t ss = seg[1 + 2 * n], ah = seg[3 + 2 * n] >> 4;
            const bool dc = !progressive || (ss == 0 && ah == 0);
            const bool ac = !progressive || ss > 0;
            for (std::size_t i = 0; i < n; ++i) {
                const int td = seg[2 + 2 * i] >> 4, ta = seg[2 + 2 * i] & 15;
                if ((dc && (td > 3 || !defined[0][td])) || (ac && (ta > 3 || !defined[1][ta]))) {
                    out.refusal = "corrupt JPEG: a scan uses a Huffman table that was never defined";
                    return out;
                }
            }
            // The entropy-coded data runs to the next marker: 0xFF, any further 0xFF, then
            // a code that is neither a stuffed zero nor a restart.
            at += 2 + length;
            while (at < b.size()) {
                std::size_t code = at + 1;
                if (b[at] == 0xFF) {
                    while (code < b.size() && b[code] == 0xFF) ++code;
                    if (code < b.size() && b[code] != 0x00 && !(b[code] >= 0xD0 && b[code] <= 0xD7)) {
                        at = code - 1;
                        break;
                    }
                    ++code;
                }
                at = code;
            }
            continue;
        }
        at += 2 + length;
    }
    return out;
}

Checked check_structure(Bytes b) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return check_png(b);
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return check_bmp(b);
    // The decoder takes any run of 0xFF before the start marker.
    std::size_t fill = 0;
    while (fill < b.size() && b[fill] == 0xFF) ++fill;
    if (fill > 0 && fill < b.size() && b[fill] == 0xD8) return check_jpeg(b, fill + 1);
    return {};
}

// The header's size under the probe budget; the structure is checked by the caller.
std::expected<Size, std::string> probe_checked(Bytes bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::unexpected(std::string("picture data too large"));
    int w = 0, h = 0, channels = 0;
    BudgetScope scope(kProbeBudget);
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) == 0) {
        return std::unexpected(reason(scope));
    }
    // A BMP stored from the top declares a negative height, which the info call hands on
    // as it stands (the decoder itself takes its magnitude). The magnitude is taken in 64
    // bits, so INT_MIN does not overflow; the structure check refused any too large already.
    const auto magnitude = [](int v) {
        const std::int64_t wide = v;
        return static_cast<std::uint32_t>(wide < 0 ? -wide : wide);
    };
    return Size{magnitude(w), magnitude(h)};
}

std::expected<Checked, std::string> checked_structure(Bytes bytes) {
    try {
        Checked checked = check_structure(bytes);
        if (checked.refusal) return std::unexpected(std::move(*checked.refusal));
        return checked;
    } catch (const std::exception& e) {
        return std::unexpected(std::string("cannot hold the picture data: ") + e.what());
    }
}

}  // namespace

// Reading the header already parses tables (a JPEG's come before its size): the
// structure is checked first here too.
std::expected<Size, std::string> probe(std::span<const std::uint8_t> bytes) {
    auto checked = checked_structure(bytes);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return probe_checked(bytes);
}

std::expected<Rgba, std::string> decode_rgba(std::span<const std::uint8_t> bytes,
                                             std::vector<std::uint8_t> into) {
    auto checked = checked_structure(bytes);
    if (!checked) return std::unexpected(std::move(checked.error()));
    const Bytes data = checked->cleaned.empty() ? bytes : Bytes(checked->cleaned);
    const auto size = probe_checked(data);
    if (!size) return std::unexpected(size.error());

    const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
    if (pixels > kPixelCeiling) {
        return std::unexpected(format("the picture's {} x {} pixels exceed the {} a picture may have",
                                      size->width, size->height, kPixelCeiling));
    }
    const std::size_t rgba = static_cast<std::size_t>(pixels) * 4;
    BudgetScope scope(rgba * kPictureFactor + data.size() + kSlack);
    int w = 0, h = 0, channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
    if (decoded == nullptr) return std::unexpected(reason(scope));
    Rgba out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    const std::size_t n = std::size_t{out.width} * out.height * 4;
    try {
        into.resize(n);
    } catch (const std::exception& e) {
        stbi_image_free(decoded);
        return std::unexpected(std::string("cannot hold the decoded picture: ") + e.what());
    }
    if (n != 0) std::memcpy(into.data(), decoded, n);  // a picture may be 0 pixels wide
    stbi_image_free(decoded);
    out.pixels = std::move(into);
    return out;
}

}  // namespace zembrio::image
