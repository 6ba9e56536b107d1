// "Marigold", the demo's music: eight samples synthesised with integer arithmetic and
// eighteen orders composed from a table of order plans (chords, drums, bass, arpeggio, lead).
#include "datagen.h"
#include "itwriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- Synthesis ------------------------------------------------------------------

constexpr int drumRate = 44100;
// Each tonal sample's playback rate is derived from this value, so a waveform of `period` frames
// sounds at this pitch when played as C-5.
constexpr int64_t c5MilliHz = 523251;      // C-5 sounds at 523.251 Hz in every tonal sample
// Envelope levels start at unit, and a value is scaled by multiplying by level and dividing by
// unit.
constexpr int64_t unit = int64_t{1} << 30; // 1.0 for envelope levels

// Sine of a 16-bit phase (65536 per turn), -32767..32767, by the rational
// approximation 16u(h-u) / (5h^2 - 4u(h-u)) over each half turn h: close enough
// for sound and the same on every machine.
int64_t sine(int64_t phase)
{
  // `p` is the place within one turn, `u` the place within the current half turn, and `v` the
  // product u(h-u) with h = 32768. At a quarter turn, u = 16384 and v = 268435456. The denominator
  // is 5368709120 - 1073741824 = 4294967296, which gives s = 32767, the peak.
  int64_t p = phase & 0xFFFF;
  int64_t u = p & 0x7FFF;
  int64_t v = u * (32768 - u);
  int64_t s = 16 * v * 32767 / (5 * int64_t{32768} * 32768 - 4 * v);
  // The second half turn mirrors the first with its sign flipped.
  return p >= 32768 ? -s : s;
}

// A level that falls by 1/tau of itself per frame: exponential decay with time constant tau.
void decay(int64_t &level, int64_t tau) { level -= level / tau; }

// Scales to the given peak so every sample starts from the same headroom.
std::vector<int16_t> normalised(const std::vector<int64_t> &raw, int64_t peak)
{
  // Starting at 1 keeps an all-zero input from dividing by zero; it then comes out all zeros. An
  // empty input gives an empty result.
  int64_t highest = 1;
  for (int64_t value : raw)
    highest = std::max(highest, std::abs(value));
  std::vector<int16_t> pcm;
  for (int64_t value : raw)
    pcm.push_back(static_cast<int16_t>(value * peak / highest));
  return pcm;
}

// Rounds down. For example, 420 ms at 44100 gives 18522 frames.
int64_t frames(int64_t rate, int milliseconds) { return rate * milliseconds / 1000; }

// The rate at which a waveform of period frames plays in tune at C-5.
uint32_t tonalC5Speed(int period) { return static_cast<uint32_t>(c5MilliHz * period / 1000); }

// Drums use the rate they were synthesised at as their C-5 speed, so a C-5 note plays them back
// unchanged.
ItSample kickSample()
{
  ItSample sample;
  sample.name = "kick";
  sample.c5Speed = drumRate;
  std::vector<int64_t> raw;
  int64_t pitch = unit, level = unit;
  uint32_t phase = 0;
  for (int64_t i = 0; i < frames(drumRate, 420); ++i) {
    // `pitch` starts at unit and decays towards zero, so the frequency starts at 174000 millihertz
    // and falls towards 44000.
    int64_t milliHz = 44000 + 130000 * pitch / unit; // 174 Hz falling to 44 Hz
    // The phase is a 32-bit fraction of a turn, and its top 16 bits feed sine. At 174 Hz it
    // advances about 259 of 65536 per frame.
    phase += static_cast<uint32_t>(milliHz * (int64_t{1} << 32) / (drumRate * 1000));
    // A linear click over the first 90 frames, from 10800 at frame 0 down to 120 at frame 89.
    int64_t click = i < 90 ? (90 - i) * 120 : 0;
    raw.push_back((sine(phase >> 16) + click) * level / unit);
    // The pitch falls with a time constant of 1234 frames, much faster than the level's 6615, so
    // the sweep is over while the body still sounds.
    decay(pitch, frames(drumRate, 28));
    decay(level, frames(drumRate, 150));
  }
  sample.pcm = normalised(raw, 30000);
  return sample;
}

ItSample snareSample()
{
  ItSample sample;
  sample.name = "snare";
  sample.c5Speed = drumRate;
  std::vector<int64_t> raw;
  // A fixed seed gives the same noise on every run.
  Random random{0x5A4E7E01u};
  int64_t toneLevel = unit, noiseLevel = unit, previous = 0;
  uint32_t phase = 0;
  for (int64_t i = 0; i < frames(drumRate, 300); ++i) {
    // A steady 188 Hz tone under the noise.
    phase += static_cast<uint32_t>(int64_t{188000} * (int64_t{1} << 32) / (drumRate * 1000));
    int64_t white = static_cast<int64_t>(nextRandom(random) % 65536) - 32768;
    // Subtracting half the previous value weakens slow changes, so the noise leans to high
    // frequencies.
    int64_t bright = white - previous / 2; // tilt the noise towards the top
    previous = white;
    // The tone is mixed at 60 percent. Its 45 ms decay is quicker than the noise's 80 ms, so the
    // noise forms the tail.
    raw.push_back(sine(phase >> 16) * toneLevel / unit * 6 / 10 + bright * noiseLevel / unit);
    decay(toneLevel, frames(drumRate, 45));
    decay(noiseLevel, frames(drumRate, 80));
  }
  sample.pcm = normalised(raw, 26000);
  return sample;
}

// Noise through a second difference (a steep high pass), decaying with tau milliseconds.
std::vector<int64_t> metalNoise(uint32_t seed, int rate, int milliseconds, int tau)
{
  // w1 and w2 hold the two previous white values. Both start at 0, so the first two outputs are
  // not yet a full second difference.
  std::vector<int64_t> raw;
  Random random{seed};
  int64_t level = unit, w1 = 0, w2 = 0;
  // Length and decay are counted at the given rate, so a sample stored at half rate keeps the same
  // duration in milliseconds with half the frames.
  for (int64_t i = 0; i < frames(rate, milliseconds); ++i) {
    int64_t white = static_cast<int64_t>(nextRandom(random) % 65536) - 32768;
    // The second difference can reach four times the white range. Dividing by 4 brings it back to
    // about ±32768 before the level is applied.
    raw.push_back((white - 2 * w1 + w2) / 4 * level / unit);
    w2 = w1;
    w1 = white;
    decay(level, frames(rate, tau));
  }
  return raw;
}

ItSample hatSample()
{
  ItSample sample;
  sample.name = "hat";
  sample.c5Speed = drumRate;
  sample.pcm = normalised(metalNoise(0x4A7u, drumRate, 140, 28), 20000);
  return sample;
}

// Stored at 22050 frames a second, with the C-5 speed matching, so C-5 plays it at its own speed
// over its 1800 ms.
ItSample crashSample()
{
  ItSample sample;
  sample.name = "crash";
  sample.c5Speed = drumRate / 2;
  sample.pcm = normalised(metalNoise(0xC4A54u, drumRate / 2, 1800, 520), 20000);
  return sample;
}

// A plucked tone: harmonics 1..count of a waveform period frames long, each with
// weight 1/h and a decay that gets quicker with height, so the tone mellows as it fades.
ItSample pluckSample(const char *name, int period, int milliseconds, int tau, int count,
                     int subWeight)
{
  // The rate comes from the period. For example, period 337 gives 523251 × 337 / 1000 = 176335
  // frames a second.
  ItSample sample;
  sample.name = name;
  sample.c5Speed = tonalC5Speed(period);
  int64_t rate = sample.c5Speed;
  // Sized count + 1 so harmonic h uses index h; index 0 is never read.
  std::vector<int64_t> levels(static_cast<size_t>(count) + 1, unit);
  std::vector<int64_t> raw;
  for (int64_t i = 0; i < frames(rate, milliseconds); ++i) {
    // Adds subWeight percent more of the fundamental, following harmonic 1's level, on top of the
    // harmonic loop below.
    int64_t value = sine(i * 65536 / period) * subWeight / 100 * levels[1] / unit;
    for (int h = 1; h <= count; ++h) {
      auto index = static_cast<size_t>(h);
      value += sine(i * h * 65536 / period) / h * levels[index] / unit;
      // A harmonic's time constant is tau × 3 / (2 + h). For the bass, tau is 19396 frames: h = 1
      // keeps all of it and h = 7 gets 6465, so upper harmonics die first.
      decay(levels[index], frames(rate, tau) * 3 / (2 + h));
    }
    // A 64-frame linear fade-in keeps the first frame at zero.
    int64_t attack = std::min<int64_t>(i, 64);
    raw.push_back(value * attack / 64);
  }
  sample.pcm = normalised(raw, 24000);
  return sample;
}

struct Oscillator {
  // Because every count fits a whole number of times into the loop, the oscillators' pitches
  // relate as their counts. A count of 201 against a 200-period loop runs 0.5 percent sharp.
  int cycles; // whole cycles within the loop, so the loop joins without a seam
  int weight; // percent
};

// A sustained tone looping loopCycles periods: detuned oscillators whose cycle counts
// all fit the loop, harmonics 1..count falling off as 1/h (odd ones by oddBoost percent),
// a swell of attackMs before the loop and a fall to sustainPercent over it.
ItSample sustainedSample(const char *name, int period, int loopCycles,
                         const Oscillator *oscillators, int oscillatorCount, int count,
                         int oddBoost, int attackMs, int sustainPercent)
{
  ItSample sample;
  sample.name = name;
  sample.c5Speed = tonalC5Speed(period);
  int64_t rate = sample.c5Speed;
  // The loop spans loopCycles periods. Pad: 168 × 200 = 33600 frames. Lead: 84 × 100 = 8400
  // frames.
  int64_t loopLength = static_cast<int64_t>(period) * loopCycles;
  int64_t attack = frames(rate, attackMs);
  // The attack length is rounded up to a whole number of loops. For the pad, the rate is 87906,
  // the attack 31646 frames and loopStart 33600. For the lead, the attack is 659 frames and
  // loopStart 8400. An attack of 0 gives loopStart 0.
  int64_t loopStart = (attack + loopLength - 1) / loopLength * loopLength;
  std::vector<int64_t> raw;
  // Frame i + loopLength gives each sine an argument larger by exactly cycles × h × 65536, a whole
  // number of turns. So the frame after the loop equals its first frame and the loop has no seam.
  for (int64_t i = 0; i < loopStart + loopLength; ++i) {
    int64_t value = 0;
    for (int o = 0; o < oscillatorCount; ++o) {
      for (int h = 1; h <= count; ++h) {
        // Odd harmonics get 100 + oddBoost. The divisor h(1 + h²/40) uses integer division, so it
        // is just h up to h = 6, then 2h from h = 7. For example, the lead's first harmonic gets
        // 260 × 100 / 1 = 26000, which is 2.6 after dividing by 10000.
        int64_t weight =
            (h % 2 ? 100 + oddBoost : 100) * oscillators[o].weight / (h * (1 + h * h / 40));
        value += sine(i * oscillators[o].cycles * h * 65536 / loopLength) * weight / 10000;
      }
    }
    // The envelope rises linearly to 100 over the attack, falls linearly to sustainPercent by
    // loopStart, and is held through the loop. The max guards the case where the attack fills all
    // the frames before the loop.
    int64_t envelope = 100;
    if (i < attack)
      envelope = 100 * i / attack;
    else if (i < loopStart)
      envelope =
          100 - (100 - sustainPercent) * (i - attack) / std::max<int64_t>(1, loopStart - attack);
    else
      envelope = sustainPercent;
    raw.push_back(value * envelope / 100);
  }
  sample.pcm = normalised(raw, 24000);
  // The loop points are frame indices: begin included, end one past the last frame.
  sample.loopBegin = static_cast<uint32_t>(loopStart);
  sample.loopEnd = static_cast<uint32_t>(loopStart + loopLength);
  return sample;
}

// The pad's 201 and 199 sit either side of 200, and the lead's 101 is one percent above 100, so
// the copies beat slowly against the main oscillator.
constexpr Oscillator padOscillators[] = {{200, 100}, {201, 80}, {199, 80}};
constexpr Oscillator leadOscillators[] = {{100, 100}, {101, 45}};

// Fourteen harmonics with no odd boost, a 360 ms swell, and no fall before the loop.
ItSample padSample()
{
  return sustainedSample("pad", 168, 200, padOscillators,
                         static_cast<int>(std::size(padOscillators)), 14, 0, 360, 100);
}

// Odd harmonics are boosted by 160 percent, giving a hollower tone. The swell is short, at 15 ms,
// and the loop holds at 70 percent.
ItSample leadSample()
{
  ItSample sample = sustainedSample("lead", 84, 100, leadOscillators,
                                    static_cast<int>(std::size(leadOscillators)), 9, 160, 15, 70);
  sample.vibratoSpeed = 9;
  sample.vibratoDepth = 5;
  sample.vibratoSweep = 40;
  return sample;
}

// Sample numbers, 1-based in the module.
enum SampleNumber { kick = 1, snare, hat, bass, pad, lead, pluck, crash };

// The order here must match SampleNumber: the first element is sample 1 (kick), and so on through
// sample 8 (crash).
std::vector<ItSample> samples()
{
  return {kickSample(),
          snareSample(),
          hatSample(),
          pluckSample("bass", 337, 300, 110, 7, 60),
          padSample(),
          leadSample(),
          pluckSample("pluck", 96, 600, 180, 10, 0),
          crashSample()};
}

// ---- Composition ----------------------------------------------------------------

constexpr int rowsPerBar = 16;
// Four bars of 16 rows fill a 64-row pattern.
constexpr int barsPerOrder = 4;

// Channels, in the order they sit in the patterns.
enum Channel {
  kickChannel,
  snareChannel,
  hatChannel,
  bassChannel,
  padLow,
  padMiddle,
  padHigh,
  leadChannel,
  arpChannel,
  crashChannel,
  // Used as the pattern width and as the length of the pan table.
  channelCount
};
// One pan per channel, in Channel order. In IT's 0–64 range, 32 is the centre.
constexpr uint8_t channelPans[channelCount] = {32, 28, 42, 32, 18, 32, 46, 26, 40, 22};

struct Chord {
  // The root comes first and the fifth third. The bass takes tones[2] as its fifth.
  int tones[3]; // pitch classes, root first (C = 0)
};
constexpr Chord am{{9, 0, 4}}, fMajor{{5, 9, 0}}, cMajor{{0, 4, 7}}, gMajor{{7, 11, 2}},
    em{{4, 7, 11}}, eMajor{{4, 8, 11}}, dm{{2, 5, 9}};

// Each kind is a rhythm written bar by bar in writeDrums.
enum class Drums { none, hats, halfTime, build, groove, drive, light };
enum class Bass { none, held, pulse, drive };
enum class Arp { none, eighths, sixteenths, high };

// A bar of a melody: sixteen row tokens, "A-5" a note, "G#6" a sharp, "." nothing, "^" a cut.
using Melody = const char *[barsPerOrder];

// Each string is split at spaces into sixteen tokens, one per row. Tokens past the sixteenth would
// be ignored.
constexpr Melody themeA = {
    "E-5 . . . A-5 . . . B-5 . C-6 . B-5 . A-5 .",
    "C-6 . . . . . A-5 . F-5 . . . A-5 . C-6 .",
    "E-6 . . . D-6 . C-6 . G-5 . . . . . E-5 .",
    "D-5 . . . G-5 . . . B-5 . . . D-6 . . .",
};
constexpr Melody themeA2 = {
    "E-5 . . . A-5 . . . B-5 . C-6 . B-5 . A-5 .",
    "C-6 . . . . . A-5 . F-5 . . . A-5 . C-6 .",
    "E-6 . . . G-6 . E-6 . C-6 . . . . . E-6 .",
    "D-6 . . . . . B-5 . G-5 . . . B-5 . . .",
};
constexpr Melody themeB = {
    "A-5 . C-6 . E-6 . . . D-6 . C-6 . B-5 . C-6 .",
    "A-5 . . . . . . . F-5 . A-5 . C-6 . F-6 .",
    "G-6 . . . E-6 . . . C-6 . . . E-6 . G-6 .",
    "F-6 . . . . . D-6 . . . B-5 . . . . .",
};
constexpr Melody themeB2 = {
    "A-5 . C-6 . E-6 . . . D-6 . C-6 . B-5 . C-6 .",
    "A-5 . . . . . . . F-5 . A-5 . C-6 . F-6 .",
    "G-6 . . . E-6 . . . C-6 . D-6 . E-6 . G-6 .",
    "B-6 . . . . . . . A-6 . . . G-6 . ^ .",
};
constexpr Melody climaxA = {
    "A-6 . . . . . G-6 . F-6 . . . E-6 . F-6 .",
    "G-6 . . . . . . . D-6 . . . B-5 . D-6 .",
    "E-6 . . . G-6 . . . B-6 . . . A-6 . G-6 .",
    "A-6 . . . . . . . . . . . E-6 . C-6 .",
};
constexpr Melody climaxB = {
    "A-6 . . . C-7 . . . A-6 . . . F-6 . . .",
    "G-6 . . . B-6 . . . D-7 . . . B-6 . . .",
    "G#6 . . . . . . . B-6 . . . . . . .",
    "G#6 . . . . . . . ^ . . . . . . .",
};
constexpr Melody farewell = {
    "E-6 . . . . . . . C-6 . . . . . . .",
    "A-5 . . . . . . . . . . . . . . .",
    "F-5 . . . . . . . D-5 . . . . . . .",
    "E-5 . . . . . . . B-4 . . . ^ . . .",
};

struct OrderPlan {
  // Rows are split into bars of 16, rounding up, so the 16-row coda has a single bar.
  int rows;
  // There must be a non-null chord for every bar the rows reach.
  const Chord *chords[barsPerOrder];
  Drums drums;
  Bass bass;
  Arp arp;
  const Melody *melody; // null: the lead rests
  int leadVolume;       // 0..64
  int padVolume;        // per voice, 0..64
  bool crashAtStart;
  bool fillInLastBar;           // a snare roll into the next section
  // Every volume written in a bar is scaled by this percentage. The outro uses it to fade bar by
  // bar.
  int barPercent[barsPerOrder]; // overall loudness of each bar
};

// The music, order by order: intro 0-3, main part 4-9, climax 10-13, outro 14-16, coda 17.
constexpr OrderPlan plans[] = {
    {64,
     {&am, &am, &fMajor, &fMajor},
     Drums::none,
     Bass::none,
     Arp::eighths,
     nullptr,
     0,
     30,
     false,
     false,
     {80, 90, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::hats,
     Bass::none,
     Arp::eighths,
     nullptr,
     0,
     28,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::halfTime,
     Bass::held,
     Arp::sixteenths,
     nullptr,
     0,
     20,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::build,
     Bass::pulse,
     Arp::sixteenths,
     nullptr,
     0,
     20,
     false,
     true,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::groove,
     Bass::pulse,
     Arp::sixteenths,
     &themeA,
     44,
     18,
     true,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::groove,
     Bass::pulse,
     Arp::sixteenths,
     &themeA2,
     44,
     18,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::groove,
     Bass::pulse,
     Arp::sixteenths,
     &themeB,
     44,
     18,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::groove,
     Bass::pulse,
     Arp::sixteenths,
     &themeB2,
     44,
     18,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::groove,
     Bass::pulse,
     Arp::sixteenths,
     &themeA,
     44,
     18,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &dm, &gMajor},
     Drums::groove,
     Bass::pulse,
     Arp::sixteenths,
     &themeB2,
     44,
     18,
     false,
     true,
     {100, 100, 100, 100}},
    {64,
     {&fMajor, &gMajor, &em, &am},
     Drums::drive,
     Bass::drive,
     Arp::high,
     &climaxA,
     48,
     20,
     true,
     false,
     {100, 100, 100, 100}},
    {64,
     {&fMajor, &gMajor, &em, &am},
     Drums::drive,
     Bass::drive,
     Arp::high,
     &climaxB,
     48,
     20,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&fMajor, &gMajor, &em, &am},
     Drums::drive,
     Bass::drive,
     Arp::high,
     &climaxA,
     48,
     20,
     false,
     false,
     {100, 100, 100, 100}},
    {64,
     {&fMajor, &gMajor, &eMajor, &eMajor},
     Drums::drive,
     Bass::drive,
     Arp::high,
     &climaxB,
     48,
     20,
     false,
     true,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &cMajor, &gMajor},
     Drums::light,
     Bass::pulse,
     Arp::sixteenths,
     &themeA,
     36,
     20,
     true,
     false,
     {100, 100, 100, 100}},
    {64,
     {&am, &fMajor, &dm, &eMajor},
     Drums::halfTime,
     Bass::held,
     Arp::eighths,
     &farewell,
     34,
     20,
     false,
     false,
     {100, 95, 90, 85}},
    {64,
     {&fMajor, &gMajor, &am, &am},
     Drums::none,
     Bass::held,
     Arp::eighths,
     nullptr,
     0,
     20,
     false,
     false,
     {85, 72, 60, 48}},
    {16,
     {&am, &am, &am, &am},
     Drums::none,
     Bass::none,
     Arp::none,
     nullptr,
     0,
     12,
     false,
     false,
     {40, 40, 40, 40}},
};

// The note of pitch class tone nearest above low (IT numbering, C-5 = 60).
int noteAbove(int tone, int low) { return low + ((tone - low) % 12 + 12) % 12; }

// The first two characters pick the pitch class and the third is the octave digit. For example,
// "C-5" gives 60 and "G#6" gives 8 + 72 = 80. A name not in the table gives -1.
int parseNote(const std::string &token)
{
  static constexpr const char *names[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
  for (size_t i = 0; i < std::size(names); ++i)
    if (token.compare(0, 2, names[i]) == 0)
      return static_cast<int>(i) + 12 * (token[2] - '0');
  return -1;
}

// Carries the pattern being filled and the plan it follows, so each writer reads volumes and
// settings from one place.
struct Writer {
  ItPattern &pattern;
  const OrderPlan &plan;
};

// Rows past the pattern's end are skipped, so a short pattern silently drops later bars' notes.
// The volume is scaled by the bar's percentage and clamped to 0..64; for example, 26 at 80 percent
// gives 20.
void put(Writer &w, int row, int channel, int note, int sample, int volume, int bar)
{
  if (row >= w.pattern.rows)
    return;
  // Writing fills all three fields, so a later write to the same cell replaces an earlier one.
  ItCell &cell = itCell(w.pattern, row, channel);
  cell.note = static_cast<uint8_t>(note);
  cell.instrument = static_cast<uint8_t>(sample);
  cell.volume = static_cast<uint8_t>(std::clamp(volume * w.plan.barPercent[bar] / 100, 0, 64));
}

void writeDrums(Writer &w, int bar, bool lastBar)
{
  int top = bar * rowsPerBar;
  const Drums drums = w.plan.drums;
  // A fill happens only in the plan's last bar, and only when the plan asks for one.
  bool fill = lastBar && w.plan.fillInLastBar;
  for (int step = 0; step < rowsPerBar; ++step) {
    int row = top + step;
    // Beats fall on steps 0, 4, 8 and 12.
    bool beat = step % 4 == 0;
    switch (drums) {
    case Drums::none:
      break;
    case Drums::hats:
      // Off-beat hats, on steps 2, 6, 10 and 14.
      if (step % 4 == 2)
        put(w, row, hatChannel, itMiddleC, hat, 26, bar);
      break;
    case Drums::halfTime:
    case Drums::light:
      // Half time has one kick a bar. Light adds a second kick on step 8 and a snare on step 12.
      if (step == 0 || (drums == Drums::light && step == 8))
        put(w, row, kickChannel, itMiddleC, kick, 54, bar);
      if (step % 4 == 2)
        put(w, row, hatChannel, itMiddleC, hat, 28, bar);
      if (drums == Drums::light && step == 12)
        put(w, row, snareChannel, itMiddleC, snare, 34, bar);
      break;
    case Drums::build:
    case Drums::groove:
    case Drums::drive:
      if (beat || (drums == Drums::drive && step == 14))
        put(w, row, kickChannel, itMiddleC, kick, 52, bar);
      // The backbeat snare is left out in a fill bar so the roll below has the snare channel to
      // itself.
      if (!fill && (step == 4 || step == 12))
        put(w, row, snareChannel, itMiddleC, snare, 50, bar);
      if (drums == Drums::drive && !fill && step == 15)
        put(w, row, snareChannel, itMiddleC, snare, 18, bar);
      // Drive puts a hat on every step, with the even steps louder. The other kinds place hats
      // only on steps 2, 6, 10 and 14.
      if (drums == Drums::drive)
        put(w, row, hatChannel, itMiddleC, hat, step % 2 ? 20 : 30, bar);
      else if (step % 2 == 0 && !beat)
        put(w, row, hatChannel, itMiddleC, hat, step % 4 == 2 ? 30 : 18, bar);
      break;
    }
    // The roll covers the bar's second half and rises by 4 a step, from 22 on step 8 to 50 on step
    // 15.
    if (fill && step >= 8)
      put(w, row, snareChannel, itMiddleC, snare, 22 + (step - 8) * 4, bar);
  }
}

void writeBass(Writer &w, int bar, const Chord &chord)
{
  int top = bar * rowsPerBar;
  // The root falls in 28..39. For A minor, tone 9 gives 28 + 5 = 33.
  int root = noteAbove(chord.tones[0], 28); // E-2 .. D#-3
  // The fifth is the chord's third tone, placed above the root. For A minor, tone 4 above 33 gives
  // 40.
  int fifth = noteAbove(chord.tones[2], root);
  switch (w.plan.bass) {
  case Bass::none:
    break;
  case Bass::held:
    put(w, top, bassChannel, root, bass, 52, bar);
    put(w, top + 10, bassChannel, root, bass, 40, bar);
    break;
  case Bass::pulse:
    for (int step = 0; step < rowsPerBar; step += 2)
      put(w, top + step, bassChannel, step % 4 == 2 ? root + 12 : root, bass,
          step % 4 == 2 ? 40 : 50, bar);
    break;
  case Bass::drive: {
    constexpr int steps[] = {0, 3, 6, 8, 10, 11, 14};
    // An offset of 7 takes the chord's fifth from above; the other offsets are semitones added to
    // the root.
    constexpr int offsets[] = {0, 0, 12, 0, 7, 12, 0};
    for (size_t i = 0; i < std::size(steps); ++i) {
      int note = offsets[i] == 7 ? fifth : root + offsets[i];
      put(w, top + steps[i], bassChannel, note, bass, i == 0 ? 54 : 46, bar);
    }
    break;
  }
  }
}

void writePad(Writer &w, int bar, const Chord &chord, const Chord *previous)
{
  // If the chord and the bar's loudness are both unchanged, no new notes are written and the pad
  // keeps sounding. `previous` is non-null only after bar 0, so bar - 1 is always a valid index
  // here.
  if (previous == &chord && w.plan.barPercent[bar] == w.plan.barPercent[bar - 1])
    return; // let it ring on
  constexpr Channel voices[] = {padLow, padMiddle, padHigh};
  int notes[3];
  for (int i = 0; i < 3; ++i)
    notes[i] = noteAbove(chord.tones[i], 53); // F-4 .. E-5, close voicing
  std::sort(notes, notes + 3);
  for (int i = 0; i < 3; ++i)
    put(w, bar * rowsPerBar, voices[i], notes[i], pad, w.plan.padVolume, bar);
}

void writeArp(Writer &w, int bar, const Chord &chord)
{
  if (w.plan.arp == Arp::none)
    return;
  // The high arpeggio sits an octave above the others.
  int low = w.plan.arp == Arp::high ? 69 : 57;
  int tones[5];
  for (int i = 0; i < 3; ++i)
    tones[i] = noteAbove(chord.tones[i], low);
  std::sort(tones, tones + 3);
  // Indices 3 and 4 are the two lowest chord notes an octave up, so the patterns can reach index
  // 4.
  tones[3] = tones[0] + 12;
  tones[4] = tones[1] + 12;
  constexpr int sixteenths[rowsPerBar] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 2, 3};
  constexpr int eighths[rowsPerBar / 2] = {0, 2, 1, 3, 2, 4, 3, 1};
  int top = bar * rowsPerBar;
  if (w.plan.arp == Arp::eighths) {
    // Eight notes, one on each even row.
    for (int step = 0; step < rowsPerBar / 2; ++step)
      put(w, top + step * 2, arpChannel, tones[eighths[step]], pluck, 26, bar);
  } else {
    for (int step = 0; step < rowsPerBar; ++step)
      put(w, top + step, arpChannel, tones[sixteenths[step]], pluck, step % 4 == 0 ? 24 : 17, bar);
  }
}

void writeLead(Writer &w, int bar)
{
  if (!w.plan.melody)
    return;
  // The step count stops at 16 even if the string has more tokens.
  std::string line = (*w.plan.melody)[bar];
  int step = 0;
  size_t at = 0;
  while (at < line.size() && step < rowsPerBar) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos)
      end = line.size();
    std::string token = line.substr(at, end - at);
    int row = bar * rowsPerBar + step;
    // A cut is written with the cut note and no sample. Its volume field is then set to "none",
    // replacing the 0 that put wrote; this has to happen after put, or put's value would remain.
    if (token == "^") {
      put(w, row, leadChannel, itNoteCut, 0, 0, bar);
      itCell(w.pattern, row, leadChannel).volume = itNoVolume;
    } else if (token != ".") {
      // The note comes from the token, the volume from the plan, and the sample is always the
      // lead.
      put(w, row, leadChannel, parseNote(token), lead, w.plan.leadVolume, bar);
    }
    ++step;
    at = end + 1;
  }
}

ItPattern orderPattern(const OrderPlan &plan)
{
  ItPattern pattern = itPattern(plan.rows, channelCount);
  Writer w{pattern, plan};
  // Rounds up: 64 rows give 4 bars and 16 rows give 1.
  int bars = (plan.rows + rowsPerBar - 1) / rowsPerBar;
  for (int bar = 0; bar < bars; ++bar) {
    const Chord &chord = *plan.chords[bar];
    // Only the final bar counts as last, so only it can take the fill.
    writeDrums(w, bar, bar == bars - 1);
    writeBass(w, bar, chord);
    writePad(w, bar, chord, bar > 0 ? plan.chords[bar - 1] : nullptr);
    writeArp(w, bar, chord);
    writeLead(w, bar);
  }
  // Written after the bars on row 0 of the crash channel, using bar 0's loudness.
  if (plan.crashAtStart)
    put(w, 0, crashChannel, itMiddleC, crash, 44, 0);
  return pattern;
}

} // namespace

std::vector<uint8_t> marigoldModule()
{
  ItModule module;
  module.title = "Marigold";
  module.initialSpeed = 6;
  module.initialTempo = 125; // 0.12 s a row, 7.68 s an order of 64 rows
  module.globalVolume = 128;
  module.mixVolume = 80;
  module.samples = samples();
  // Pans are copied in Channel order, one per pattern channel.
  module.channelPan.assign(std::begin(channelPans), std::end(channelPans));
  for (const OrderPlan &plan : plans) {
    // Each plan gets its own pattern and the order list points to it, so order n plays pattern n,
    // for 0 to 17.
    module.orders.push_back(static_cast<uint8_t>(module.patterns.size()));
    module.patterns.push_back(orderPattern(plan));
  }
  return writeIt(module);
}
