/*
 * Draws fingerprints with their minutiae, matched pairs and DET curves as PNG or SVG pictures. For
 * a comparison, DrawMatchPicture loads both fingers, runs the matcher again to learn which pairs
 * it kept, composes the caption and passes everything to DrawComparisonPicture. With cairo, each
 * drawing function creates a Picture, paints from back to front, since later marks cover earlier
 * ones, and ends with Finish, where drawing and write errors surface. Without cairo the same
 * functions exist but fail with kNoPictures.
 */
#include "Pictures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "frame/ScanContext.h"
#include "imageio/ImageFile.h"
#include "match/CompareTemplates.h"
#include "match/MatchTypes.h"
#include "template/FeatureTemplate.h"

#if TAVRIN_HAVE_CAIRO
#include <cairo-svg.h>
#include <cairo.h>
#endif

namespace tavrin::cli {

const char *const kNoPictures = "this build of tavrin draws no pictures (it was built without cairo)";

namespace {

// Only the path is lowered, so the suffix must be given in lower case: FINGER.PNG ends with .png.
// The cast to unsigned char is needed because tolower is undefined for negative values, which
// plain char can hold in non-ASCII names.
bool EndsWith(const std::string &path, const char *suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

// Picture itself tests only for .svg and writes PNG data under whatever other name it gets, so a
// caller that wants unknown extensions refused has to ask here first.
bool PictureFormatKnown(const std::string &path) { return EndsWith(path, ".png") || EndsWith(path, ".svg"); }

// Template coordinates count from the image centre, picture coordinates from the top left corner,
// so half the image size is added: with a half width of 150, x = -20 becomes column 130. The order
// of the minutiae is kept.
std::vector<PictureMinutia> TemplateMinutiae(const std::uint8_t *t) {
    std::vector<PictureMinutia> out;
    const int n = t[kOffCount];
    const int code = t[kOffCapacity];
    const int halfWidth = ReadU16LE(t + kOffHalfWidth), halfHeight = ReadU16LE(t + kOffHalfHeight);
    for (int i = 0; i < n; ++i) {
        const Minutia m = DecodeMinutia(t + MinutiaOffset(i, code));
        out.push_back({m.x + halfWidth, m.y + halfHeight, m.direction, m.type == kRidgeEnding});
    }
    return out;
}

// Copies the mask bytes instead of keeping the pointer, so that Fill still works once the reports
// are over; a later mask replaces an earlier one. Reports of every kind are passed on to next_, so
// another observer can listen behind this one.
void ForegroundKeeper::OnStage(const StageReport &report) {
    if (report.kind == StageMapKind::kMask && report.map.data) {
        mask_.assign(report.map.data, report.map.data + report.map.size());
        width_ = report.map.width;
        height_ = report.map.height;
        cell_ = report.cellSize;
    }
    if (next_) next_->OnStage(report);
}

// Sets the mask fields and nothing else. It has to run after LoadFingerPicture, which resets the
// whole picture. The paddings say how far the image lies inside the area the mask covers, in image
// pixels; DrawOutline subtracts them.
void ForegroundKeeper::Fill(FingerPicture &picture, int padLeft, int padTop) const {
    picture.mask = mask_;
    picture.maskWidth = width_;
    picture.maskHeight = height_;
    picture.maskCell = cell_;
    picture.maskLeft = padLeft;
    picture.maskTop = padTop;
}

// Returns the pairs with a's position always first, whichever run produced them. A comparison that
// fails for a reason other than a missing anchor gives an empty list and no reverse run.
std::vector<PicturePair> ReportedPairs(const std::uint8_t *a, const std::uint8_t *b, int threshold) {
    MatchedPairs list{};
    int score = 0, count = 0;
    const int r = RunComparison(a, b, NeighbourVariant::kSector, score, count, &list);
    bool swapped = false;
    // As the library compares: the reverse run's result is reported when the first one found
    // no anchor or did not score above the threshold.
    if (!(r == kCompareOk && score > threshold) && (r == kCompareOk || r == kCompareNoAnchor)) {
        // Emptied so that no entry of the first run can survive into the second. A score equal to
        // the threshold also leads here, since only a score strictly above it settles the matter
        // in the first run.
        list = MatchedPairs{};
        if (RunComparison(b, a, NeighbourVariant::kSector, score, count, &list) != kCompareOk) count = 0;
        swapped = true;
    } else if (r != kCompareOk) {
        count = 0;
    }
    std::vector<PicturePair> pairs;
    // The count is limited to kMaxListedPairs, so the loop reads no further than that many listed
    // entries.
    const int listed = std::min(count, MatcherParams::kMaxListedPairs);
    for (int p = 0; p < listed; ++p) {
        // In the reverse run b was the first argument, so the list's a columns belong to b and are
        // exchanged back here. Without this the pair lines would join the wrong pictures.
        if (swapped) pairs.push_back({list.bColumn[p], list.bRow[p], list.aColumn[p], list.aRow[p]});
        else pairs.push_back({list.aColumn[p], list.aRow[p], list.bColumn[p], list.bRow[p]});
    }
    return pairs;
}

// The minutiae come from the template in both cases; fromImage only decides where the size and the
// pixels come from. On failure the picture may be partly filled and should not be drawn.
bool LoadFingerPicture(const std::string &path, bool fromImage, const std::uint8_t *t, FingerPicture &picture,
                       std::string &error) {
    picture = FingerPicture{};
    picture.name = path;
    picture.minutiae = TemplateMinutiae(t);
    if (fromImage) {
        io::GreyImage image;
        if (!io::ReadImage(path, image, error)) return false;
        picture.width = image.width;
        picture.height = image.height;
        picture.pixels = std::move(image.pixels);
        return true;
    }
    // A template alone: a blank canvas of its image size, kept to a size worth drawing.
    constexpr int kLargestCanvas = 4096;
    // The header stores half sizes, so 150 x 200 gives a canvas of 300 x 400. Each half is a
    // 16-bit number, so a doubled side can reach 131070; only sides from 16 to 4096 are accepted.
    // The pixels stay empty, which DrawGrey takes as the sign to paint a blank area.
    picture.width = 2 * ReadU16LE(t + kOffHalfWidth);
    picture.height = 2 * ReadU16LE(t + kOffHalfHeight);
    if (picture.width < 16 || picture.height < 16 || picture.width > kLargestCanvas || picture.height > kLargestCanvas) {
        error = path + ": the template's image size (" + std::to_string(picture.width) + " x " +
                std::to_string(picture.height) + ") is not one a picture can be drawn at";
        return false;
    }
    return true;
}

// level must lie in 1..9. matches is indexed by the level itself and so needs ten entries, of
// which entry 0 is not read, while the threshold table starts at level 1 and is indexed by level -
// 1. The score and the pair count in the caption are the caller's; only the drawn pairs are
// computed again.
bool DrawMatchPicture(const std::string &path, const ComparedInput &a, const ComparedInput &b, int score, int pairs,
                      int level, const bool *matches, std::string &error) {
    if (!PicturesAvailable()) {
        error = kNoPictures;
        return false;
    }
    FingerPicture fa, fb;
    if (!LoadFingerPicture(a.path, a.fromImage, a.featureTemplate, fa, error) ||
        !LoadFingerPicture(b.path, b.fromImage, b.featureTemplate, fb, error))
        return false;
    const int threshold = kDefaultSecurityThresholds[level - 1];
    const std::vector<PicturePair> kept = ReportedPairs(a.featureTemplate, b.featureTemplate, threshold);
    std::vector<std::string> caption;
    caption.push_back("score " + std::to_string(score) + ", " + std::to_string(pairs) + " pairs: " +
                      (matches[level] ? "match" : "no match") + " at security level " + std::to_string(level) +
                      " (threshold " + std::to_string(threshold) + ")");
    // The levels form a range from 1 up, since the thresholds grow with the level.
    int highest = 0;
    // Keeps the highest matching level, so matches at levels 1 to 4 give "a match at levels 1..4,
    // none at 5..9". The two ends of the range have wordings of their own, because "none at 10..9"
    // would make no sense.
    for (int l = 1; l <= kSecurityLevels; ++l)
        if (matches[l]) highest = l;
    caption.push_back(highest == 0 ? std::string("no match at any level 1..9")
                      : highest == kSecurityLevels ? std::string("a match at every level 1..9")
                                                   : "a match at levels 1.." + std::to_string(highest) + ", none at " +
                                                         std::to_string(highest + 1) + "..9");
    caption.push_back("left: " + a.path + "      right: " + b.path);
    return DrawComparisonPicture(path, fa, fb, kept, caption, error);
}

#if !TAVRIN_HAVE_CAIRO

bool PicturesAvailable() { return false; }

bool DrawDetCurves(const std::string &, const std::vector<DetSeries> &, const std::string &, std::string &error) {
    error = kNoPictures;
    return false;
}
bool DrawTemplatePicture(const std::string &, const FingerPicture &, const std::string &, std::string &error) {
    error = kNoPictures;
    return false;
}
bool DrawComparisonPicture(const std::string &, const FingerPicture &, const FingerPicture &,
                           const std::vector<PicturePair> &, const std::vector<std::string> &, std::string &error) {
    error = kNoPictures;
    return false;
}

#else

bool PicturesAvailable() { return true; }

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};
// Curve colours, told apart also by people with the common colour-vision deficiencies.
constexpr Rgb kPalette[] = {{0.00, 0.45, 0.70}, {0.84, 0.37, 0.00}, {0.00, 0.62, 0.45}, {0.80, 0.47, 0.65},
                            {0.34, 0.71, 0.91}, {0.90, 0.62, 0.00}, {0.45, 0.45, 0.45}, {0.60, 0.30, 0.10}};
constexpr Rgb kEnding{0.93, 0.22, 0.10};       // ridge endings
constexpr Rgb kBifurcation{0.10, 0.42, 0.98};  // bifurcations
constexpr Rgb kOutline{0.10, 0.80, 0.25};      // foreground outline
constexpr Rgb kPairLine{1.00, 0.80, 0.00};     // a pair the matcher kept

void SetColour(cairo_t *cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// A drawing surface for a PNG or SVG file; Finish writes it and reports cairo's verdict.
class Picture {
public:
    // An SVG surface is tied to its path from the start, while a PNG is drawn in memory and
    // written only by Finish. Cairo returns an object in an error state rather than null, so
    // nothing is checked here and the error is found in Finish. The white paint matters because an
    // ARGB32 surface starts fully transparent.
    Picture(const std::string &path, int width, int height) : path_(path), svg_(EndsWith(path, ".svg")) {
        surface_ = svg_ ? cairo_svg_surface_create(path.c_str(), width, height)
                        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cr_ = cairo_create(surface_);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
    }
    ~Picture() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The destructor releases the context and the surface; a copy would release both a second
    // time.
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    cairo_t *cr() { return cr_; }

    // A cairo context keeps its first error, so this one check covers all the drawing before it.
    // An SVG surface must be finished before its status is read, because the remaining output is
    // written at that point; nothing can be drawn on it afterwards.
    bool Finish(std::string &error) {
        cairo_status_t status = cairo_status(cr_);
        if (status == CAIRO_STATUS_SUCCESS) {
            if (svg_) {
                cairo_surface_finish(surface_);
                status = cairo_surface_status(surface_);
            } else {
                status = cairo_surface_write_to_png(surface_, path_.c_str());
            }
        }
        if (status != CAIRO_STATUS_SUCCESS) {
            error = "cannot write " + path_ + ": " + cairo_status_to_string(status);
            return false;
        }
        return true;
    }

private:
    std::string path_;
    bool svg_;
    cairo_surface_t *surface_;
    cairo_t *cr_;
};

void Font(cairo_t *cr, double size, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Measures with the font currently set, so Font has to be called first. The advance is used rather
// than the ink width, so that blanks at the end count too.
double TextWidth(cairo_t *cr, const std::string &text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

// Text with its left end (align 0), centre (0.5) or right end (1) at x, baseline at y.
void Text(cairo_t *cr, double x, double y, const std::string &text, double align = 0) {
    // With a text 40 wide and x = 100, align 0.5 starts it at 80 and align 1 at 60.
    cairo_move_to(cr, x - align * TextWidth(cr, text), y);
    cairo_show_text(cr, text.c_str());
}

// Inverse of the standard normal distribution function (rational approximation refined by
// one Halley step; far more precise than a picture needs).
double Probit(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01, -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    double x;
    // The lower tail, the centre and the upper tail have separate formulas; the upper one mirrors
    // the lower by using 1 - p and negating the result. p must lie strictly between 0 and 1, since
    // the logarithm diverges at both ends; DetFrame::Z keeps those values away.
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 1 - 0.02425) {
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // e is how far the distribution function at x misses p, and u is that error divided by the
    // density at x, the plain Newton step. The denominator in the return adds the second-order
    // correction. For p = 0.5 both x and e are 0, so the result is exactly 0.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2 * kPi) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

// Rates are shown in percent without trailing zeros: 0.0001 becomes 0.01 and 0.5 becomes 50.
std::string RateLabel(double p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", p * 100.0);
    return buffer;
}

// The DET frame: both axes share the range lo..hi (so FMR = FNMR is the diagonal). Left of
// it lies a band for FMR = 0, which no probit scale can show: there each curve has a lane of
// its own, so the FNMRs that need no false match at all stay readable.
struct DetFrame {
    double left, top, size;
    // The probits of the lowest and highest rate shown; both axes use them.
    double zLo, zHi;
    double bandLeft, laneStep;
    double Z(double p) const {
        // Rates of 1 (and FNMR 0) lie beyond the frame; the drawing is clipped to it.
        if (p <= 0) return zLo - 1;
        if (p >= 1) return zHi + 1;
        return Probit(p);
    }
    // The middle of a series' lane: with a step of 30, the first curve runs 15 right of bandLeft
    // and the second 45.
    double Lane(std::size_t series) const { return bandLeft + laneStep * (static_cast<double>(series) + 0.5); }
    // A rate of 0 goes to the lane instead of the scale, which makes this the only place where the
    // series number matters. Grid lines, whose rates are above 0, can therefore pass any series.
    double X(double p, std::size_t series) const {
        if (p <= 0) return Lane(series);
        return left + (Z(p) - zLo) / (zHi - zLo) * size;
    }
    // Subtracted from the lower edge because cairo's y grows downwards: the lowest rate lies at
    // top + size and the highest at top.
    double Y(double p) const { return top + size - (Z(p) - zLo) / (zHi - zLo) * size; }
    // Only the right side is limited. A limit on the left would pull the points with FMR 0 out of
    // their lanes and onto the frame.
    double ClampX(double x) const { return std::min(x, left + size); }
    double ClampY(double y) const { return std::clamp(y, top, top + size); }
};

}  // namespace

bool DrawDetCurves(const std::string &path, const std::vector<DetSeries> &series, const std::string &subtitle,
                   std::string &error) {
    // The ticks must stay in ascending order with the smallest first: the search for the lower end
    // keeps the last one that fits and falls back on the first.
    constexpr double kTicks[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.4, 0.5};
    constexpr double kHighest = 0.5;
    // The lower end of both axes: a tick below the smallest nonzero rate of any curve (a rate
    // cannot be resolved below one comparison), between 0.01 % and 1 %.
    double smallest = 0.01;
    // Zero rates are left out because they have no place on the scale, and a NaN fails the
    // comparison and is left out as well.
    for (const DetSeries &s : series)
        for (const eval::DetPoint &p : s.points)
            for (const double v : {p.fmr, p.fnmr})
                if (v > 0 && v < smallest) smallest = v;
    // With a smallest rate of 0.004 the limit is about 0.00267, so the axes start at 0.002. If no
    // rate is below 0.01, they start at 0.005.
    double lowest = kTicks[0];
    for (const double t : kTicks)
        if (t <= smallest / 1.5 && t <= 0.01) lowest = t;

    const double laneStep = 30;
    // At least one lane is kept, so the band has a width even without any series.
    const double band = laneStep * static_cast<double>(std::max<std::size_t>(series.size(), 1));
    const double left = 110 + band;
    const int width = static_cast<int>(left) + 740, height = 880;
    // With two series the band is 60 wide, the frame starts at 170 and the band at 104, which
    // leaves a gap of 6 between them.
    DetFrame frame{left, 96, 700, Probit(lowest), Probit(kHighest), left - band - 6, laneStep};
    Picture picture(path, width, height);
    cairo_t *cr = picture.cr();

    SetColour(cr, {0.1, 0.1, 0.1});
    Font(cr, 22, true);
    Text(cr, frame.left, 38, "DET curves");
    Font(cr, 12.5);
    SetColour(cr, {0.3, 0.3, 0.3});
    Text(cr, frame.left, 62, subtitle);
    Text(cr, frame.left, 80, "Numbered dots: security levels 1..9 (a score strictly above the level's threshold is a match). "
                             "Grey band: FMR 0");

    // The FMR = 0 band, grid and tick labels.
    const double bandRight = frame.bandLeft + band;
    cairo_rectangle(cr, frame.bandLeft, frame.top, band, frame.size);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    Font(cr, 12);
    for (const double t : kTicks) {
        if (t < lowest) continue;
        const double x = frame.X(t, 0), y = frame.Y(t);
        SetColour(cr, {0.86, 0.86, 0.86});
        cairo_move_to(cr, x, frame.top);
        cairo_line_to(cr, x, frame.top + frame.size);
        // The horizontal lines start at the band, not at the frame, so that FNMR can be read off
        // inside the lanes too.
        cairo_move_to(cr, frame.bandLeft, y);
        cairo_line_to(cr, frame.left + frame.size, y);
        cairo_stroke(cr);
        SetColour(cr, {0.2, 0.2, 0.2});
        Text(cr, x, frame.top + frame.size + 18, RateLabel(t), 0.5);
        Text(cr, frame.bandLeft - 8, y + 4, RateLabel(t), 1);
    }
    Text(cr, (frame.bandLeft + bandRight) / 2, frame.top + frame.size + 18, "0", 0.5);
    Font(cr, 14);
    Text(cr, frame.left + frame.size / 2, frame.top + frame.size + 44, "False match rate FMR (%)", 0.5);
    cairo_save(cr);
    // The origin is moved before the turn, so the text is centred on that point and reads upwards.
    // Saving and restoring keeps the turn away from the drawing that follows.
    cairo_translate(cr, frame.bandLeft - 56, frame.top + frame.size / 2);
    cairo_rotate(cr, -kPi / 2);
    Text(cr, 0, 0, "False non-match rate FNMR (%)", 0.5);
    cairo_restore(cr);

    // FMR = FNMR, where the EER is read.
    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.size, frame.size);
    cairo_clip(cr);
    const double dash[] = {6, 4};
    cairo_set_dash(cr, dash, 2, 0);
    SetColour(cr, {0.55, 0.55, 0.55});
    cairo_move_to(cr, frame.left, frame.top + frame.size);
    cairo_line_to(cr, frame.left + frame.size, frame.top);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_restore(cr);

    // The curves: the operating points of successive thresholds joined by steps that rise
    // first, so that no line suggests a point the test does not have.
    cairo_save(cr);
    // This clip takes in the band as well as the frame; with the frame alone, the parts of the
    // curves at FMR 0 would vanish.
    cairo_rectangle(cr, frame.bandLeft, frame.top, frame.left + frame.size - frame.bandLeft, frame.size);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (std::size_t k = 0; k < series.size(); ++k) {
        const DetSeries &s = series[k];
        // Colours repeat after the last palette entry. The level dots and the legend use the same
        // remainder, so a curve keeps one colour throughout.
        SetColour(cr, kPalette[k % std::size(kPalette)]);
        bool first = true;
        double lastX = 0;
        for (const eval::DetPoint &p : s.points) {
            if (!std::isfinite(p.fmr) || !std::isfinite(p.fnmr)) continue;
            const double x = frame.X(p.fmr, k), y = frame.Y(p.fnmr);
            if (first) {
                cairo_move_to(cr, x, y);
            } else {
                // Goes vertically at the old x first, then across: from (100, 300) to (140, 260)
                // the line passes (100, 260). The points must therefore arrive in threshold order.
                cairo_line_to(cr, lastX, y);
                cairo_line_to(cr, x, y);
            }
            lastX = x;
            first = false;
        }
        // Stroking also clears the path, so the next series starts afresh. A series without a
        // finite point draws nothing.
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Security levels, kept on the frame when a rate lies beyond the range: a dot on the curve
    // and the level beside it (levels at the same point share one label, e.g. "4-5").
    Font(cr, 11, true);
    for (std::size_t k = 0; k < series.size(); ++k) {
        const Rgb colour = kPalette[k % std::size(kPalette)];
        const auto &levels = series[k].levels;
        // The loop has no step of its own: it moves past the whole group of equal levels at the
        // end of the body. A NaN never equals itself, so such a level forms a group alone and is
        // skipped by the finite check.
        for (std::size_t l = 0; l < levels.size();) {
            const eval::DetPoint &p = levels[l];
            std::size_t last = l;
            while (last + 1 < levels.size() && levels[last + 1].fmr == p.fmr && levels[last + 1].fnmr == p.fnmr) ++last;
            if (std::isfinite(p.fmr) && std::isfinite(p.fnmr)) {
                // A level with FNMR 0 would lie below the frame and is moved up to its lower edge;
                // rates above the range are held at the right or upper edge.
                const double x = frame.ClampX(frame.X(p.fmr, k)), y = frame.ClampY(frame.Y(p.fnmr));
                cairo_new_path(cr);
                cairo_arc(cr, x, y, 4.2, 0, 2 * kPi);
                SetColour(cr, colour);
                // The path is kept after filling, so that the white rim can follow the same
                // circle.
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_set_line_width(cr, 1.2);
                cairo_stroke(cr);
                char label[48];
                // Labels count from 1 while the indexes count from 0. Indexes 3 and 4 at one point
                // give "4,5", and 3 to 5 give "4-6".
                if (last > l) std::snprintf(label, sizeof label, "%zu%c%zu", l + 1, last == l + 1 ? ',' : '-', last + 1);
                else std::snprintf(label, sizeof label, "%zu", l + 1);
                // A white rim keeps the number legible over grid lines and other curves.
                cairo_new_path(cr);
                cairo_move_to(cr, x + 6, y + 4);
                // The digits become a path so that they can be outlined. The white stroke comes
                // first and the fill covers its inner half, which keeps the digits at their full
                // thickness.
                cairo_text_path(cr, label);
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_set_line_width(cr, 2.5);
                cairo_stroke_preserve(cr);
                SetColour(cr, colour);
                cairo_fill(cr);
            }
            l = last + 1;
        }
    }

    // Frame and legend.
    SetColour(cr, {0.2, 0.2, 0.2});
    cairo_set_line_width(cr, 1.2);
    cairo_rectangle(cr, frame.left, frame.top, frame.size, frame.size);
    cairo_stroke(cr);
    SetColour(cr, {0.6, 0.6, 0.6});
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, frame.bandLeft, frame.top, band, frame.size);
    cairo_stroke(cr);
    Font(cr, 13);
    std::vector<std::string> lines;
    double legendWidth = 0;
    for (const DetSeries &s : series) {
        // A long label is cut to fit the buffer; snprintf still ends the text properly.
        char buffer[160];
        if (std::isfinite(s.eer))
            std::snprintf(buffer, sizeof buffer, "%s   EER %.2f %%   (%zu genuine, %zu impostor)", s.label.c_str(),
                          s.eer * 100.0, s.genuine, s.impostor);
        else
            std::snprintf(buffer, sizeof buffer, "%s   no EER   (%zu genuine, %zu impostor)", s.label.c_str(), s.genuine,
                          s.impostor);
        lines.push_back(buffer);
        legendWidth = std::max(legendWidth, TextWidth(cr, lines.back()));
    }
    // The diagonal's row must come last: the loop below recognises it by its index being equal to
    // series.size() and gives it the dashed sample.
    lines.push_back("FMR = FNMR");
    // The extra 52 covers the 48 taken by the line sample and its gap, plus 4 at the right end.
    legendWidth = std::max(legendWidth, TextWidth(cr, lines.back())) + 52;
    const double lx = frame.left + frame.size - legendWidth - 12, ly = frame.top + 12;
    const double rowHeight = 21;
    cairo_rectangle(cr, lx, ly, legendWidth, rowHeight * static_cast<double>(lines.size()) + 10);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    cairo_fill_preserve(cr);
    SetColour(cr, {0.7, 0.7, 0.7});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const double y = ly + 5 + rowHeight * (static_cast<double>(k) + 0.5);
        const bool diagonal = k == series.size();
        if (diagonal) {
            cairo_set_dash(cr, dash, 2, 0);
            SetColour(cr, {0.55, 0.55, 0.55});
            cairo_set_line_width(cr, 1);
        } else {
            SetColour(cr, kPalette[k % std::size(kPalette)]);
            cairo_set_line_width(cr, 2.5);
        }
        cairo_move_to(cr, lx + 10, y);
        cairo_line_to(cr, lx + 40, y);
        cairo_stroke(cr);
        // Back to solid lines, since the dash pattern would otherwise stay in force for later
        // strokes.
        cairo_set_dash(cr, nullptr, 0, 0);
        SetColour(cr, {0.1, 0.1, 0.1});
        Text(cr, lx + 48, y + 4.5, lines[k]);
    }
    return picture.Finish(error);
}

namespace {

// Scale of a fingerprint picture: small images are enlarged so that marks can be told apart.
int PictureScale(int width, int height) {
    // The 1 guards the division for an empty image. The factor is 700 / side rounded up and held
    // within 1..4: a side of 300 gives 3, 500 gives 2, 800 gives 1, and 100 would give 7 but is
    // held at 4.
    const int side = std::max({width, height, 1});
    return std::clamp((700 + side - 1) / side, 1, 4);
}

// The image at (x, y) of the picture, `scale` pixels per image pixel, lightened so that the
// marks stand out; a template without an image gets a light blank area.
void DrawGrey(cairo_t *cr, const FingerPicture &f, double x, double y, int scale) {
    // A pixel count that does not fit the size, as with a template loaded alone, means there is no
    // image to show.
    if (f.pixels.size() != static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height)) {
        cairo_rectangle(cr, x, y, f.width * scale, f.height * scale);
        cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
        cairo_fill(cr);
        return;
    }
    // If the surface cannot be created, the area simply stays white and the marks are still drawn
    // over it.
    cairo_surface_t *grey = cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.width, f.height);
    if (cairo_surface_status(grey) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(grey);
        return;
    }
    cairo_surface_flush(grey);
    unsigned char *data = cairo_image_surface_get_data(grey);
    // Cairo chooses the row length in bytes, so each row is addressed by the stride and not by the
    // width times 4.
    const int stride = cairo_image_surface_get_stride(grey);
    for (int row = 0; row < f.height; ++row) {
        auto *out = reinterpret_cast<std::uint32_t *>(data + static_cast<std::ptrdiff_t>(row) * stride);
        for (int col = 0; col < f.width; ++col) {
            // Maps 0..255 onto 80..255: black becomes 80, 128 becomes 167 and white stays 255. The
            // same value goes into all three colour channels.
            const std::uint32_t v = 80u + f.pixels[static_cast<std::size_t>(row) * f.width + col] * 175u / 255u;
            out[col] = (v << 16) | (v << 8) | v;
        }
    }
    // Cairo has to be told that the pixels were changed behind its back; the flush above is the
    // other half of that rule.
    cairo_surface_mark_dirty(grey);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, grey, 0, 0);
    // The filter belongs to the source pattern, so it can only be set once the surface is the
    // source. Nearest keeps every image pixel a sharp block when enlarged.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, f.width, f.height);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(grey);
}

// The outline of the foreground: contour lines between fingerprint and background cells,
// traced through the cell centres (marching squares, so the outline follows the mask without
// the staircase of its cells).
void DrawOutline(cairo_t *cr, const FingerPicture &f, double x, double y, int scale) {
    if (f.mask.empty() || f.mask.size() != static_cast<std::size_t>(f.maskWidth) * static_cast<std::size_t>(f.maskHeight))
        return;
    // A mask value of 0 means fingerprint. Cells outside the mask count as background, so a
    // fingerprint that reaches the mask's edge still gets a closed outline.
    auto inside = [&](int cx, int cy) {
        return cx >= 0 && cy >= 0 && cx < f.maskWidth && cy < f.maskHeight &&
               f.mask[static_cast<std::size_t>(cy) * f.maskWidth + cx] == 0;
    };
    const double cell = f.maskCell;
    // Centre of cell (cx, cy) in picture coordinates.
    auto px = [&](double cx) { return x + ((cx + 0.5) * cell - f.maskLeft) * scale; };
    // With 8-pixel cells, a padding of 4 and scale 2, the centre of cell 2 lies at (2.5 * 8 - 4) *
    // 2 = 32 from the image's edge.
    auto py = [&](double cy) { return y + ((cy + 0.5) * cell - f.maskTop) * scale; };
    cairo_save(cr);
    // Mask cells may extend into the padding around the image; the clip hides the contour there.
    cairo_rectangle(cr, x, y, f.width * scale, f.height * scale);
    cairo_clip(cr);
    SetColour(cr, kOutline, 0.95);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Each step looks at a square of four neighbouring cell centres. Starting at -1 includes the
    // squares that lie half outside the mask, where the outline closes.
    for (int cy = -1; cy < f.maskHeight; ++cy)
        for (int cx = -1; cx < f.maskWidth; ++cx) {
            // Corners: 1 top left, 2 top right, 4 bottom right, 8 bottom left.
            const int code = (inside(cx, cy) ? 1 : 0) | (inside(cx + 1, cy) ? 2 : 0) | (inside(cx + 1, cy + 1) ? 4 : 0) |
                             (inside(cx, cy + 1) ? 8 : 0);
            // All four corners alike means that no contour crosses this square.
            if (code == 0 || code == 15) continue;
            // Edge midpoints: top, right, bottom, left.
            const double top[2] = {px(cx + 0.5), py(cy)}, right[2] = {px(cx + 1), py(cy + 0.5)};
            const double bottom[2] = {px(cx + 0.5), py(cy + 1)}, left[2] = {px(cx), py(cy + 0.5)};
            auto segment = [&](const double *p, const double *q) {
                cairo_move_to(cr, p[0], p[1]);
                cairo_line_to(cr, q[0], q[1]);
            };
            // Codes that add up to 15 swap inside and outside, so they share one line. The
            // exceptions are 5 and 10, where two opposite corners are inside: two lines cut them
            // off separately, so cells touching only diagonally are not joined.
            switch (code) {
                case 1: case 14: segment(left, top); break;
                case 2: case 13: segment(top, right); break;
                case 3: case 12: segment(left, right); break;
                case 4: case 11: segment(right, bottom); break;
                case 6: case 9: segment(top, bottom); break;
                case 7: case 8: segment(left, bottom); break;
                case 5: segment(left, top); segment(right, bottom); break;
                case 10: segment(top, right); segment(left, bottom); break;
                default: break;
            }
        }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Minutiae: a ring with a tick along the direction, endings and bifurcations in two colours;
// `highlight` (may be empty) fills the rings of the minutiae it marks.
void DrawMinutiae(cairo_t *cr, const FingerPicture &f, double x, double y, int scale, const std::vector<bool> &highlight) {
    // The marks grow more slowly than the image: at scale 2 the ring has a radius of 5.4 and the
    // tick a length of 13.
    const double radius = 2.2 + 1.6 * scale, tick = 4.0 + 4.5 * scale;
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (std::size_t i = 0; i < f.minutiae.size(); ++i) {
        const PictureMinutia &m = f.minutiae[i];
        // The added half puts the mark on the middle of the image pixel, not on its corner.
        const double cx = x + (m.column + 0.5) * scale, cy = y + (m.row + 0.5) * scale;
        // Directions come in 128 steps per turn. As y grows downwards, they run clockwise on the
        // picture: 0 points right and 32 straight down.
        const double angle = m.direction * 2 * kPi / 128.0;
        const Rgb colour = m.ending ? kEnding : kBifurcation;
        // A dark halo first, so the mark shows on ridges and valleys alike.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0) cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
            else SetColour(cr, colour);
            cairo_set_line_width(cr, pass == 0 ? 3.6 : 1.8);
            // Starts the ring without a line from the previous point of the path.
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
            cairo_move_to(cr, cx + radius * std::cos(angle), cy + radius * std::sin(angle));
            cairo_line_to(cr, cx + (radius + tick) * std::cos(angle), cy + (radius + tick) * std::sin(angle));
            cairo_stroke(cr);
        }
        // The size check lets a caller pass an empty list when no minutia is to be filled.
        if (i < highlight.size() && highlight[i]) {
            SetColour(cr, colour);
            cairo_arc(cr, cx, cy, radius - 0.5, 0, 2 * kPi);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

// A legend row: ending, bifurcation and (when shown) outline samples.
double DrawMarkLegend(cairo_t *cr, double x, double y, bool outline, bool pairs) {
    Font(cr, 13);
    // Both helpers move x on past what they drew, so the entries line up only when called in
    // reading order.
    auto ring = [&](Rgb c) {
        SetColour(cr, c);
        cairo_set_line_width(cr, 1.8);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 6, y - 4.5, 5, 0, 2 * kPi);
        cairo_move_to(cr, x + 11, y - 4.5);
        cairo_line_to(cr, x + 22, y - 4.5);
        cairo_stroke(cr);
        x += 28;
    };
    auto label = [&](const std::string &text) {
        SetColour(cr, {0.1, 0.1, 0.1});
        Text(cr, x, y, text);
        x += TextWidth(cr, text) + 22;
    };
    ring(kEnding);
    label("ridge ending");
    ring(kBifurcation);
    label("bifurcation (tick: direction)");
    if (outline) {
        SetColour(cr, kOutline);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, x, y - 4.5);
        cairo_line_to(cr, x + 22, y - 4.5);
        cairo_stroke(cr);
        x += 28;
        label("foreground outline");
    }
    if (pairs) {
        SetColour(cr, kPairLine);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, x, y - 4.5);
        cairo_line_to(cr, x + 22, y - 4.5);
        cairo_stroke(cr);
        x += 28;
        label("pair kept by the matcher (filled: paired)");
    }
    return x;
}

}  // namespace

bool DrawTemplatePicture(const std::string &path, const FingerPicture &f, const std::string &caption, std::string &error) {
    const int scale = PictureScale(f.width, f.height);
    const int captionHeight = 74;
    // The least width of 560 leaves room for the legend under a narrow image.
    const int width = std::max(f.width * scale, 560), height = f.height * scale + captionHeight;
    Picture picture(path, width, height);
    cairo_t *cr = picture.cr();
    DrawGrey(cr, f, 0, 0, scale);
    DrawOutline(cr, f, 0, 0, scale);
    DrawMinutiae(cr, f, 0, 0, scale, {});
    const double base = f.height * scale;
    SetColour(cr, {0.1, 0.1, 0.1});
    Font(cr, 13.5, true);
    Text(cr, 10, base + 22, caption);
    DrawMarkLegend(cr, 10, base + 48, !f.mask.empty(), false);
    Font(cr, 11.5);
    SetColour(cr, {0.35, 0.35, 0.35});
    Text(cr, 10, base + 67, f.name);
    return picture.Finish(error);
}

bool DrawComparisonPicture(const std::string &path, const FingerPicture &a, const FingerPicture &b,
                           const std::vector<PicturePair> &pairs, const std::vector<std::string> &caption,
                           std::string &error) {
    // One scale, taken from the larger sides, serves both fingers, so their sizes stay comparable
    // and the pair lines need only one factor.
    const int scale = PictureScale(std::max(a.width, b.width), std::max(a.height, b.height));
    const int gap = 24;
    const int imagesHeight = std::max(a.height, b.height) * scale;
    // With three caption lines this reserves 106: the lines stand at 24, 46 and 68 below the
    // images and the legend at 92.
    const int captionHeight = 40 + 22 * static_cast<int>(caption.size());
    const int width = std::max(a.width * scale + gap + b.width * scale, 720), height = imagesHeight + captionHeight;
    const double bx = a.width * scale + gap;
    Picture picture(path, width, height);
    cairo_t *cr = picture.cr();
    DrawGrey(cr, a, 0, 0, scale);
    DrawGrey(cr, b, bx, 0, scale);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 1);
    // The half-pixel shift puts the one-pixel border exactly on a pixel row instead of smearing it
    // over two.
    cairo_rectangle(cr, 0.5, 0.5, a.width * scale - 1, a.height * scale - 1);
    cairo_rectangle(cr, bx + 0.5, 0.5, b.width * scale - 1, b.height * scale - 1);
    cairo_stroke(cr);

    // Which minutiae are paired, by position.
    auto paired = [](const FingerPicture &f, const std::vector<PicturePair> &list, bool sideA) {
        // Pairs carry positions and no minutia numbers, so the minutiae are found by equal column
        // and row. Two minutiae at the same position are both marked.
        std::vector<bool> marks(f.minutiae.size(), false);
        for (const PicturePair &p : list)
            for (std::size_t i = 0; i < f.minutiae.size(); ++i)
                if (f.minutiae[i].column == (sideA ? p.aColumn : p.bColumn) && f.minutiae[i].row == (sideA ? p.aRow : p.bRow))
                    marks[i] = true;
        return marks;
    };
    DrawMinutiae(cr, a, 0, 0, scale, paired(a, pairs, true));
    DrawMinutiae(cr, b, bx, 0, scale, paired(b, pairs, false));
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // All dark lines are drawn before the first bright one, so the shadow of one pair never covers
    // the line of another.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        else SetColour(cr, kPairLine, 0.9);
        cairo_set_line_width(cr, pass == 0 ? 3.4 : 1.6);
        for (const PicturePair &p : pairs) {
            cairo_move_to(cr, (p.aColumn + 0.5) * scale, (p.aRow + 0.5) * scale);
            cairo_line_to(cr, bx + (p.bColumn + 0.5) * scale, (p.bRow + 0.5) * scale);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    double y = imagesHeight + 24;
    for (std::size_t k = 0; k < caption.size(); ++k) {
        SetColour(cr, {0.1, 0.1, 0.1});
        // The first caption line is the headline, larger and bold; the others follow in plain
        // text.
        Font(cr, k == 0 ? 15 : 12, k == 0);
        Text(cr, 10, y, caption[k]);
        y += 22;
    }
    DrawMarkLegend(cr, 10, y + 2, false, true);
    return picture.Finish(error);
}

#endif

}  // namespace tavrin::cli
