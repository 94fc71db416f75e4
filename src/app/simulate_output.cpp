// What `brawl simulate` shows: the table, the win-rate matrix, one row per battle in JSON or CSV, and a picture.
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/simulate.h"
#if BRAWL_HAS_FRONTEND
#include "frontend/assets.h"
#endif

namespace brawl::app::sim {
namespace {

// Turns counted battles into text tables, a picture and row files. Tally::Add counts one battle
// and Merge joins tallies position by position; Summarize and WinRate derive lengths and rates
// from those counts for the tables and the picture alike. Picture lays out rectangles and labels
// once, and WritePlot renders that one layout as SVG or PNG. Rows bypass the tally: a RowWriter
// gets each battle through Row and must be ended with Finish. The matrix views find their cells by
// position, so the matchups must be ordered by panel, then attacker, then defender.
struct Summary {
  std::int64_t battles = 0, wins = 0, undecided = 0;
  // Both cover decided battles only; the mean stays 0 without any, and the deviation stays 0 with
  // fewer than two.
  double meanSeconds = 0, sdSeconds = 0;
};

// An index the tally does not have gives an all-zero Summary instead of an error, which lets
// MatrixTable ask for cells past the end of the matchups.
Summary Summarize(const Tally& tally, int matchup) {
  Summary s;
  if (matchup < 0 || matchup >= static_cast<int>(tally.matchups.size())) return s;
  const MatchupTally& t = tally.matchups[static_cast<std::size_t>(matchup)];
  s.battles = t.battles;
  s.wins = t.wins;
  s.undecided = t.undecided;
  // Tally::Add records no time for an undecided battle, so those must not count in the divisor
  // either.
  const std::int64_t n = t.battles - t.undecided;
  if (n > 0) {
    const long double sum = static_cast<long double>(t.sumMicros), square = static_cast<long double>(t.sumSquareMicros);
    s.meanSeconds = static_cast<double>(sum / n / 1e6L);
    if (n > 1) {
      // Sample variance from the two running sums, with no need to keep the single lengths.
      // Battles of 2 s and 4 s give sum 6e6 and square 20e12, so (20e12 - 18e12) / 1 = 2e12 and a
      // deviation of 1.41 s. Rounding can push a variance near 0 slightly negative, and the max
      // keeps the square root from giving NaN.
      const long double variance = std::max(0.0L, (square - sum * sum / n) / (n - 1));
      s.sdSeconds = static_cast<double>(std::sqrt(variance) / 1e6L);
    }
  }
  return s;
}

// Whole microseconds make the sums integers, so adding them in any order, or shard by shard, gives
// exactly the same total; 1.5 s becomes 1500000.
std::int64_t Micros(double seconds) { return std::llround(seconds * 1e6); }

// The result holds at most 511 characters and the rest is cut off, so longer text has to be put
// together from several calls. The arguments go to snprintf as they are: strings need c_str() and
// 64-bit counts a cast to long long.
std::string Format(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// An existing file is emptied at once; why is touched only on failure.
int Open(std::ofstream& out, const std::string& file, std::string& why) {
  out.open(file, std::ios::binary | std::ios::trunc);
  if (!out) why = "cannot write " + file;
  return static_cast<bool>(out);
}

const char* Outcome(int outcome) { return outcome == 1 ? "won" : outcome == 0 ? "lost" : "undecided"; }

// Red (the defence wins) through white to blue (the attack wins).
void RateColour(double rate, int rgb[3]) {
  // The clamp keeps each colour part within 0 to 255. Two straight ramps meet at white: 0 gives
  // (214, 60, 60), 0.5 gives (255, 255, 255) and 1 gives (50, 120, 214). A rate of 0.25 has k =
  // 0.5 and lands at (234, 157, 157).
  const double t = std::clamp(rate, 0.0, 1.0);
  if (t < 0.5) {
    const double k = t / 0.5;
    rgb[0] = static_cast<int>(214 + 41 * k);
    rgb[1] = static_cast<int>(60 + 195 * k);
    rgb[2] = static_cast<int>(60 + 195 * k);
  } else {
    const double k = (t - 0.5) / 0.5;
    rgb[0] = static_cast<int>(255 - 205 * k);
    rgb[1] = static_cast<int>(255 - 135 * k);
    rgb[2] = 255 - static_cast<int>(41 * k);
  }
}

// The picture as rectangles (and labels where the format has text): a heat map per squad size for the
// matrix, else one bar per matchup with its interval.
struct Rect {
  // For a rectangle x and y are the top left corner; for an entry of the labels list they are the
  // centre of the text, and w and h are 0.
  int x, y, w, h;
  int rgb[3];
  std::string label;  // drawn centred when the format has text
};

// Sets the picture's size and appends free-standing texts to labels. The returned order is the
// painting order, so whatever must lie on top has to be added later.
std::vector<Rect> Picture(bool matrix, const std::vector<Matchup>& matchups, const Tally& results, int& width,
                          int& height, std::vector<Rect>& labels) {
  std::vector<Rect> rects;
  if (matrix) {
    const int cell = 60, n = kLastCharacter - kFirstCharacter + 1, margin = 40, gap = 60;
    width = margin + 2 * (n * cell) + gap + margin;
    height = margin + n * cell + margin + 28;
    labels.push_back(
        {width / 2,
         height - 18,
         0,
         0,
         {0, 0, 0},
         "attack's win rate in % (rows attack, columns defend): red, the defence wins; blue, the attack wins"});
    for (int panel = 0; panel < 2; ++panel) {
      const int x0 = margin + panel * (n * cell + gap);
      labels.push_back(
          {x0 + n * cell / 2, 20, 0, 0, {0, 0, 0}, panel ? "six of a kind (rows attack)" : "one each (rows attack)"});
      for (int a = 0; a < n; ++a) {
        labels.push_back({x0 - 15, margin + a * cell + cell / 2, 0, 0, {0, 0, 0}, std::to_string(a + kFirstCharacter)});
        labels.push_back(
            {x0 + a * cell + cell / 2, margin + n * cell + 18, 0, 0, {0, 0, 0}, std::to_string(a + kFirstCharacter)});
        for (int d = 0; d < n; ++d) {
          // The position in the study's list: panel, then attacker, then defender, all counted
          // from 0. With n = 6, panel 1, a = 2 and d = 3 give 36 + 12 + 3 = 51.
          const int index = panel * n * n + a * n + d;
          // A cell without a matchup is left blank, so a shorter list still draws.
          if (index >= static_cast<int>(matchups.size())) continue;
          const Summary s = Summarize(results, index);
          // Undecided battles stay in the divisor and so lower the attack's rate; a matchup
          // without battles shows 0.
          const double rate = s.battles ? static_cast<double>(s.wins) / static_cast<double>(s.battles) : 0;
          // Two pixels less than the cell's pitch leave a white gap between neighbours.
          Rect r{x0 + d * cell, margin + a * cell, cell - 2, cell - 2, {0, 0, 0}, Format("%.0f", rate * 100)};
          RateColour(rate, r.rgb);
          rects.push_back(r);
        }
      }
    }
  } else {
    // From left to right: 200 pixels for the name, 500 for the bar, 160 for the figures, with a
    // margin on both sides.
    const int bar = 40, margin = 40, plotW = 500;
    width = margin * 2 + 200 + plotW + 160;
    height = margin * 2 + static_cast<int>(matchups.size()) * (bar + 10);
    for (std::size_t i = 0; i < matchups.size(); ++i) {
      const Summary s = Summarize(results, static_cast<int>(i));
      const Rate w = WinRate(s.wins, s.battles);
      const int y = margin + static_cast<int>(i) * (bar + 10);
      labels.push_back({margin + 100, y + bar / 2, 0, 0, {0, 0, 0}, matchups[i].name});
      // The grey track spans 0 to 100 % and must come before the bar, which is painted over it.
      rects.push_back({margin + 200, y, plotW, bar, {235, 235, 235}, ""});
      // At least one pixel wide, so that a rate of 0 still leaves a mark.
      Rect r{margin + 200, y, std::max(1, static_cast<int>(plotW * w.rate)), bar, {0, 0, 0}, ""};
      RateColour(w.rate, r.rgb);
      rects.push_back(r);
      // The 95 % interval as a thin dark band along the bar's foot; the figures to the right of the plot.
      rects.push_back({margin + 200 + static_cast<int>(plotW * w.low),
                       y + bar - 6,
                       std::max(1, static_cast<int>(plotW * (w.high - w.low))),
                       4,
                       {40, 40, 40},
                       ""});
      labels.push_back({margin + 200 + plotW + 80,
                        y + bar / 2,
                        0,
                        0,
                        {0, 0, 0},
                        Format("%.1f %% of %lld", w.rate * 100, static_cast<long long>(s.battles))});
    }
    // Added after the bars to lie over them, and before the height grows by the caption's 28
    // pixels, so that it ends with the last row. Two matchups give a height of 180 and a line from
    // y = 30 to y = 140.
    rects.push_back({margin + 200 + plotW / 2, margin - 10, 1, height - 2 * margin + 10, {0, 0, 0}, ""});
    height += 28;
    labels.push_back({width / 2,
                      height - 18,
                      0,
                      0,
                      {0, 0, 0},
                      "attack's win rate per matchup; the dark band is its 95 % interval, the line marks 50 %"});
  }
  return rects;
}

// Texts drawn into the PNG with the game's own font (or Debian's copy of it); without a font the picture
// keeps its rectangles only.
class PngText {
 public:
  // Tries the font files in order and keeps the first that opens and parses; a file that fails
  // only moves the search on to the next.
  PngText() {
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("BRAWL_ASSETS"); env && *env)
      candidates.push_back(std::filesystem::path(env) / "fonts" / "DejaVuSans.ttf");
#if BRAWL_HAS_FRONTEND
    candidates.push_back(frontend::FontFile(false));
#endif
    candidates.push_back("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    for (const auto& path : candidates) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      data_.assign(std::istreambuf_iterator<char>(in), {});
      // The emptiness test has to come first, because the calls after it read the buffer. The font
      // info keeps pointing into data_, so data_ must stay unchanged for as long as font_ is used.
      if (!data_.empty() && stbtt_InitFont(&font_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0))) {
        ready_ = true;
        return;
      }
    }
  }
  bool ready() const { return ready_; }

  // Draws text centred on (cx, cy) in the colour given, blending over what is there.
  void Draw(std::vector<unsigned char>& pixels, int width, int height, int cx, int cy, const std::string& text,
            float px, const int rgb[3]) {
    // Doing nothing without a font lets WritePlot call this without asking ready() first.
    if (!ready_ || text.empty()) return;
    const float scale = stbtt_ScaleForPixelHeight(&font_, px);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&font_, &ascent, &descent, &gap);
    // How far the pen moves past character i (its advance and the kerning towards the next one).
    auto step = [&](std::size_t i) {
      const int ch = static_cast<unsigned char>(text[i]);
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&font_, ch, &advance, &bearing);
      const int kern =
          i + 1 < text.size() ? stbtt_GetCodepointKernAdvance(&font_, ch, static_cast<unsigned char>(text[i + 1])) : 0;
      return scale * static_cast<float>(advance + kern);
    };
    // The width is summed before anything is drawn, using the same step as the drawing loop; if
    // the two differed, the text would sit off centre.
    float textWidth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) textWidth += step(i);
    float x = static_cast<float>(cx) - textWidth / 2;
    // The font's descent is negative, so half of the sum centres the line's full height on cy. An
    // ascent of 12 and a descent of -4 pixels put the baseline 4 below cy, and the text runs from
    // cy - 8 to cy + 8.
    const int baseline = cy + static_cast<int>(std::lround((ascent + descent) * scale / 2));
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int ch = static_cast<unsigned char>(text[i]);
      int w = 0, h = 0, xoff = 0, yoff = 0;
      // The glyph is rendered shifted by the fraction of x and placed at its whole part, so the
      // spacing stays even and rounding does not add up along the text. A space has no bitmap: w
      // and h are then 0 and the loops below do not run.
      unsigned char* glyph =
          stbtt_GetCodepointBitmapSubpixel(&font_, scale, scale, x - std::floor(x), 0, ch, &w, &h, &xoff, &yoff);
      for (int gy = 0; gy < h; ++gy)
        for (int gx = 0; gx < w; ++gx) {
          const int X = static_cast<int>(std::floor(x)) + xoff + gx, Y = baseline + yoff + gy;
          // Text that sticks out of the picture is cut pixel by pixel; without this the write
          // would leave the buffer.
          if (X < 0 || Y < 0 || X >= width || Y >= height) continue;
          const int a = glyph[gy * w + gx];
          unsigned char* p = &pixels[(static_cast<std::size_t>(Y) * width + X) * 3];
          // The glyph's coverage, 0 to 255, mixes text colour and background: black over white at
          // 128 gives (0 + 255 * 127) / 255 = 127.
          for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>((rgb[k] * a + p[k] * (255 - a)) / 255);
        }
      // Each bitmap is allocated by the library and has to be released before the next one.
      stbtt_FreeBitmap(glyph, nullptr);
      x += step(i);
    }
  }

 private:
  std::vector<unsigned char> data_;
  stbtt_fontinfo font_{};
  bool ready_ = false;
};

}  // namespace

// m must be the matchup that r.matchup points at, since the squads are read from m and the counts
// go by the index. A result with an index out of range is dropped whole, so battles, fighters and
// deaths stay in step.
void Tally::Add(const Matchup& m, const BattleResult& r) {
  if (r.matchup < 0 || r.matchup >= static_cast<int>(matchups.size())) return;
  MatchupTally& t = matchups[static_cast<std::size_t>(r.matchup)];
  ++t.battles;
  if (r.outcome == 1) ++t.wins;
  // An undecided battle counts as played but neither as won nor with its length.
  if (r.outcome < 0) {
    ++t.undecided;
  } else {
    const std::int64_t us = Micros(r.seconds);
    t.sumMicros += static_cast<unsigned __int128>(us);
    // A battle of 600 s squares to 3.6e17, so 52 of them already exceed 64 unsigned bits; hence
    // the 128-bit arithmetic.
    t.sumSquareMicros += static_cast<unsigned __int128>(us) * static_cast<unsigned __int128>(us);
  }
  // Counts fighters, not battles: a squad with the same character in all six slots adds 6. That
  // makes deaths divided by fought a share of fighters. Empty slots hold 0 and are skipped; row 0
  // is the attack, row 1 the defence.
  for (int c : m.attack.squad)
    if (c > 0 && c <= kLastCharacter) ++fought[0][c];
  for (int c : m.defend.squad)
    if (c > 0 && c <= kLastCharacter) ++fought[1][c];
  for (auto& d : r.deaths) {
    // A character id outside the known range goes to entry 0, so that no death is lost from the
    // counts.
    ++deaths[d.attacker ? 0 : 1][d.character >= 0 && d.character <= kLastCharacter ? d.character : 0];
    ++causes[static_cast<int>(d.cause)];
  }
}

// Matchups are added by position, so both tallies must come from the same list. As only integers
// are added, the shards may be merged in any order.
void Tally::Merge(const Tally& other) {
  // Only ever grows, so an empty tally can serve as the start of a merge.
  if (matchups.size() < other.matchups.size()) matchups.resize(other.matchups.size());
  for (std::size_t i = 0; i < other.matchups.size(); ++i) {
    MatchupTally& t = matchups[i];
    const MatchupTally& o = other.matchups[i];
    t.battles += o.battles;
    t.wins += o.wins;
    t.undecided += o.undecided;
    t.sumMicros += o.sumMicros;
    t.sumSquareMicros += o.sumSquareMicros;
  }
  for (int side = 0; side < 2; ++side)
    for (int c = 0; c <= kLastCharacter; ++c) {
      deaths[side][c] += other.deaths[side][c];
      fought[side][c] += other.fought[side][c];
    }
  for (int k = 0; k < 4; ++k) causes[k] += other.causes[k];
}

std::int64_t Tally::battles() const {
  std::int64_t n = 0;
  for (auto& t : matchups) n += t.battles;
  return n;
}

// Exact comparison without tolerance is right here because times are kept as whole microseconds,
// not as floating point sums.
bool Tally::operator==(const Tally& o) const {
  if (matchups.size() != o.matchups.size()) return false;
  for (std::size_t i = 0; i < matchups.size(); ++i) {
    const MatchupTally &a = matchups[i], &b = o.matchups[i];
    if (a.battles != b.battles || a.wins != b.wins || a.undecided != b.undecided || a.sumMicros != b.sumMicros ||
        a.sumSquareMicros != b.sumSquareMicros)
      return false;
  }
  // Compares both sides' rows in one run, as the second row follows the first in memory.
  return std::equal(&deaths[0][0], &deaths[0][0] + 2 * (kLastCharacter + 1), &o.deaths[0][0]) &&
         std::equal(&fought[0][0], &fought[0][0] + 2 * (kLastCharacter + 1), &o.fought[0][0]) &&
         std::equal(causes, causes + 4, o.causes);
}

// Every r.matchup must be a valid index into matchups: it is used here before Add gets to check
// it.
Tally TallyOf(const std::vector<Matchup>& matchups, const std::vector<BattleResult>& results) {
  Tally t(matchups.size());
  for (auto& r : results) t.Add(matchups[static_cast<std::size_t>(r.matchup)], r);
  return t;
}

Rate WinRate(std::int64_t wins, std::int64_t battles) {
  Rate r;
  r.wins = wins;
  r.battles = battles;
  // Without battles there is no rate to compute, and the Rate keeps its default values.
  if (battles == 0) return r;
  const double n = static_cast<double>(battles), p = static_cast<double>(wins) / n, z = 1.959963984540054;
  r.rate = p;
  // The Wilson score interval, which stays usable for few battles and for rates near 0 or 1. 8
  // wins of 10 give a centre of 0.717 and a half width of 0.227, so 49.0 to 94.3 %; 10 of 10 still
  // give a lower end of 72.2 %.
  const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
  const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n);
  r.low = std::max(0.0, centre - half);
  r.high = std::min(1.0, centre + half);
  return r;
}

// One line per matchup, then deaths per character over all matchups together, then the shares of
// the causes.
std::string Table(const std::vector<Matchup>& matchups, const Tally& tally) {
  std::string out = Format("%-28s %7s %6s %9s %17s %14s %9s\n", "matchup (attack v defend)", "battles", "won",
                           "win rate", "95 % interval", "length s (sd)", "undecided");
  for (std::size_t i = 0; i < matchups.size(); ++i) {
    const Summary s = Summarize(tally, static_cast<int>(i));
    const Rate w = WinRate(s.wins, s.battles);
    // The rate is taken over all battles but the length over decided ones: 50 won, 40 lost and 10
    // undecided show 50.0 %, with a mean length from 90 battles.
    out += Format("%-28s %7lld %6lld %8.1f%% %8.1f-%5.1f %% %7.1f (%5.1f) %9lld\n", matchups[i].name.c_str(),
                  static_cast<long long>(s.battles), static_cast<long long>(s.wins), w.rate * 100, w.low * 100,
                  w.high * 100, s.meanSeconds, s.sdSeconds, static_cast<long long>(s.undecided));
  }
  // Deaths per character and side, per battle that character fought in; causes over every death.
  std::int64_t total = 0;
  // Tally::Add raises exactly one cause per death, so this sum is the number of deaths.
  for (auto c : tally.causes) total += c;
  out += "\ndeaths per character (share of its fighters that died)\n";
  out += Format("%-10s %22s %22s\n", "character", "attacking", "defending");
  for (int c = kFirstCharacter; c <= kLastCharacter; ++c) {
    // A character that fought on neither side gets no row; one that fought on a single side shows
    // "-" for the other, which also avoids dividing by 0.
    if (!tally.fought[0][c] && !tally.fought[1][c]) continue;
    auto cell = [&](int side) {
      const long long died = tally.deaths[side][c], fought = tally.fought[side][c];
      return fought ? Format("%6lld of %6lld %5.1f%%", died, fought,
                             100.0 * static_cast<double>(died) / static_cast<double>(fought))
                    : std::string("-");
    };
    out += Format("%-10d %22s %22s\n", c, cell(0).c_str(), cell(1).c_str());
  }
  out += Format("\ncauses of %lld deaths:", static_cast<long long>(total));
  for (int k = 0; k < 4; ++k)
    out += Format(" %s %.1f%%", kCauseNames[k],
                  total ? 100.0 * static_cast<double>(tally.causes[k]) / static_cast<double>(total) : 0.0);
  return out + "\n";
}

std::string MatrixTable(const std::vector<Matchup>& matchups, const Tally& tally) {
  const int n = kLastCharacter - kFirstCharacter + 1;
  std::string out;
  // The second panel appears only when the list goes beyond the first n * n matchups.
  for (int panel = 0; panel < 2 && panel * n * n < static_cast<int>(matchups.size()); ++panel) {
    out += panel ? "\nwin rate of the attack, six of a kind (rows attack, columns defend)\n"
                 : "\nwin rate of the attack, one character each (rows attack, columns defend)\n";
    out += "      ";
    for (int d = 0; d < n; ++d) out += Format("%7d", d + kFirstCharacter);
    out += "\n";
    for (int a = 0; a < n; ++a) {
      out += Format("%6d", a + kFirstCharacter);
      for (int d = 0; d < n; ++d) {
        const Summary s = Summarize(tally, panel * n * n + a * n + d);
        // Six digits and the percent sign fill the same seven places as the column heads.
        out +=
            Format("%6.0f%%", s.battles ? 100.0 * static_cast<double>(s.wins) / static_cast<double>(s.battles) : 0.0);
      }
      out += "\n";
    }
  }
  return out;
}

namespace {

// A map iterates by ascending key, so equal upgrades always give the same text: 4=25 and 2=18 come
// out as "2=18,4=25".
std::string UpgradesText(const std::map<int, int>& upgrades) {
  std::string out;
  for (auto [c, d] : upgrades) out += (out.empty() ? "" : ",") + std::to_string(c) + "=" + std::to_string(d);
  return out;
}

nlohmann::ordered_json SideJson(const Side& s) {
  nlohmann::ordered_json j;
  j["squad"] = s.squad;
  j["upgrades"] = UpgradesText(s.upgrades);
  j["formation"] = s.formation;
  return j;
}

// Closes a row file; false with the reason when something could not be written.
bool Close(std::ofstream& out, const std::string& file, std::string& why) {
  // Closing flushes what is still buffered, so an error such as a full disk may show only now; the
  // stream must be checked after it.
  out.close();
  if (!out) why = "cannot write " + file;
  return static_cast<bool>(out);
}

// Writes one JSON object piece by piece, without holding the battles in memory. Open writes the
// study and starts the array, each Row adds an element, and Finish closes both; until then the
// file is not valid JSON.
class JsonRows : public RowWriter {
 public:
  bool Open(const std::string& file, const Study& study, const std::string& shard, Part part, std::string& why) {
    file_ = file;
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_) {
      why = "cannot write " + file;
      return false;
    }
    nlohmann::ordered_json head;
    head["seed"] = study.seed;
    head["matrix"] = study.matrix;
    head["battles_each"] = study.battlesEach;
    head["limit"] = study.limitSeconds;
    head["total"] = study.total();
    head["shard"] = shard;
    // A Part counts from 0 and excludes its end, while battle numbers start at 1: {25, 50} becomes
    // first 26 and last 50.
    head["first"] = part.first + 1;  // battle numbers, both ends included
    head["last"] = part.end;
    nlohmann::ordered_json ms = nlohmann::ordered_json::array();
    for (auto& m : study.matchups)
      ms.push_back({{"name", m.name}, {"attack", SideJson(m.attack)}, {"defend", SideJson(m.defend)}});
    head["matchups"] = std::move(ms);
    out_ << "{\"study\": " << head.dump() << ",\n\"battles\": [";
    return static_cast<bool>(out_);
  }
  void Row(const Matchup& m, const BattleResult& r) override {
    nlohmann::ordered_json deaths = nlohmann::ordered_json::array();
    for (auto& d : r.deaths)
      deaths.push_back({{"side", d.attacker ? "attack" : "defend"},
                        {"character", d.character},
                        {"seconds", d.seconds},
                        {"cause", kCauseNames[static_cast<int>(d.cause)]}});
    const nlohmann::ordered_json row = {{"battle", r.number},
                                        {"seed", r.seed},
                                        {"attack", m.attack.Label()},
                                        {"defend", m.defend.Label()},
                                        {"outcome", Outcome(r.outcome)},
                                        {"seconds", r.seconds},
                                        {"deaths", deaths}};
    // The comma goes before each row but the first, since the writer cannot know which row is the
    // last and JSON allows no trailing comma.
    out_ << (rows_++ ? ",\n" : "\n") << row.dump();
  }
  bool Finish(std::string& why) override {
    out_ << "\n]}\n";
    return Close(out_, file_, why);
  }

 private:
  std::string file_;
  std::ofstream out_;
  std::int64_t rows_ = 0;
};

// Reduces each battle's deaths to counts, once by side and once by cause, so both groups of
// columns add up to the same number.
class CsvRows : public RowWriter {
 public:
  bool Open(const std::string& file, std::string& why) {
    file_ = file;
    // The qualifier is needed because the member function of the same name hides the free one.
    if (!sim::Open(out_, file, why)) return false;
    out_ << "battle,seed,attack,defend,outcome,seconds,attack_deaths,defend_deaths,fight,truck,bomb,ground\n";
    return static_cast<bool>(out_);
  }
  void Row(const Matchup& m, const BattleResult& r) override {
    int side[2] = {}, causes[4] = {};
    for (auto& d : r.deaths) {
      ++side[d.attacker ? 0 : 1];
      ++causes[static_cast<int>(d.cause)];
    }
    // The quotes keep a comma inside a label from splitting the column.
    out_ << r.number << ',' << r.seed << ",\"" << m.attack.Label() << "\",\"" << m.defend.Label() << "\","
         << Outcome(r.outcome) << ',' << Format("%.2f", r.seconds) << ',' << side[0] << ',' << side[1];
    // Written in the order of the cause's numeric values, which the last four column names in the
    // header have to follow.
    for (int c : causes) out_ << ',' << c;
    out_ << '\n';
  }
  bool Finish(std::string& why) override { return Close(out_, file_, why); }

 private:
  std::string file_;
  std::ofstream out_;
};

}  // namespace

// Null means failure, with the reason in why. A returned writer has its head written already, and
// the caller still has to call Finish.
std::unique_ptr<RowWriter> OpenJson(const std::string& file, const Study& study, const std::string& shard, Part part,
                                    std::string& why) {
  auto w = std::make_unique<JsonRows>();
  if (!w->Open(file, study, shard, part, why)) return nullptr;
  return w;
}

std::unique_ptr<RowWriter> OpenCsv(const std::string& file, std::string& why) {
  auto w = std::make_unique<CsvRows>();
  if (!w->Open(file, why)) return nullptr;
  return w;
}

bool WritePlot(const std::string& file, bool matrix, const std::vector<Matchup>& matchups, const Tally& results,
               std::string& why) {
  int width = 0, height = 0;
  std::vector<Rect> labels;
  const std::vector<Rect> rects = Picture(matrix, matchups, results, width, height, labels);
  // The ending alone picks the format, in lower case; any other name gets a PNG.
  if (file.ends_with(".svg")) {
    std::ofstream out;
    if (!Open(out, file, why)) return false;
    out << Format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" "
        "font-size=\"13\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
        width, height);
    for (auto& r : rects) {
      out << Format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"rgb(%d,%d,%d)\"/>\n", r.x, r.y, r.w, r.h,
                    r.rgb[0], r.rgb[1], r.rgb[2]);
      if (!r.label.empty())
        out << Format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" dominant-baseline=\"middle\">%s</text>\n",
                      r.x + r.w / 2, r.y + r.h / 2, r.label.c_str());
    }
    for (auto& l : labels) {
      std::string text;
      // Matchup names are free text, and a bare < or & would break the XML.
      for (char ch : l.label) text += ch == '<' ? "&lt;" : ch == '&' ? "&amp;" : std::string(1, ch);
      out << Format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" dominant-baseline=\"middle\">%s</text>\n", l.x, l.y,
                    text.c_str());
    }
    out << "</svg>\n";
    if (!out) why = "cannot write " + file;
    return static_cast<bool>(out);
  }
  // PNG: the same rectangles and texts.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3, 255);
  // Each rectangle is cut to the picture's edges before its pixels are written, and later ones
  // overwrite earlier ones.
  for (auto& r : rects)
    for (int y = std::max(0, r.y); y < std::min(height, r.y + r.h); ++y)
      for (int x = std::max(0, r.x); x < std::min(width, r.x + r.w); ++x)
        for (int k = 0; k < 3; ++k)
          pixels[(static_cast<std::size_t>(y) * width + x) * 3 + k] = static_cast<unsigned char>(r.rgb[k]);
  // Loads the font once for the whole picture; the texts follow the rectangles because they blend
  // with what is already painted.
  PngText text;
  const int black[3] = {0, 0, 0};
  for (auto& r : rects)
    if (!r.label.empty()) text.Draw(pixels, width, height, r.x + r.w / 2, r.y + r.h / 2, r.label, 15, black);
  for (auto& l : labels) text.Draw(pixels, width, height, l.x, l.y, l.label, 15, black);
  if (!stbi_write_png(file.c_str(), width, height, 3, pixels.data(), width * 3)) {
    why = "cannot write " + file;
    return false;
  }
  return true;
}

}  // namespace brawl::app::sim
