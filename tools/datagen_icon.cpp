// The demo's icon: the orange planet of its first scene, drawn from the sphere's own
// picture as a lit globe on a transparent square, written as an RGBA PNG (zlib deflates).
#include "datagen.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int mapWidth = 256;
constexpr int mapHeight = 128;
constexpr int mapHeaderLength = 44;
constexpr double pi = 3.14159265358979323846;
constexpr int samplesPerSide = 4; // supersampling for a smooth rim
constexpr double globeRadius = 0.94;
constexpr double turn = 2.1;  // the longitude at the globe's centre, in radians
constexpr double tilt = 0.35; // the north pole leans towards the viewer, in radians

struct Colour {
  double r, g, b;
};

// The sphere's picture as the orange scene shows it: red, green, blue are stored bytes
// 0, 2 and 1; bilinear between texels, wrapping in longitude.
Colour orangeTexel(const std::vector<uint8_t> &map, double s, double t)
{
  const double x = s * mapWidth - 0.5;
  const double y = std::clamp(t * mapHeight - 0.5, 0.0, mapHeight - 1.0);
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0;
  const double fy = y - y0;
  Colour sum{0, 0, 0};
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) {
      const int px = ((x0 + dx) % mapWidth + mapWidth) % mapWidth;
      const int py = std::min(y0 + dy, mapHeight - 1);
      const double weight = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const uint8_t *texel = map.data() + mapHeaderLength + 3 * (py * mapWidth + px);
      sum.r += weight * texel[0];
      sum.g += weight * texel[2];
      sum.b += weight * texel[1];
    }
  return sum;
}

void appendWord(std::vector<uint8_t> &out, uint32_t word)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(word >> shift));
}

void appendChunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
  appendWord(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  appendWord(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

} // namespace

std::vector<uint8_t> iconImage(int size)
{
  const std::vector<uint8_t> map = cmapImage();
  // The light comes from the upper left, in front.
  const double light[3] = {-0.45, 0.55, 0.70};
  const double lightLength =
      std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  // Each row starts with PNG's filter byte 0 (none), then red, green, blue, alpha.
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(size) * (4 * static_cast<size_t>(size) + 1));
  for (int y = 0; y < size; ++y) {
    rows.push_back(0);
    for (int x = 0; x < size; ++x) {
      Colour sum{0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < samplesPerSide; ++sy)
        for (int sx = 0; sx < samplesPerSide; ++sx) {
          const double u = ((x + (sx + 0.5) / samplesPerSide) / size * 2 - 1) / globeRadius;
          const double v = (1 - (y + (sy + 0.5) / samplesPerSide) / size * 2) / globeRadius;
          const double rest = 1 - u * u - v * v;
          if (rest < 0)
            continue;
          const double z = std::sqrt(rest);
          // The point on the globe, the tilt undone: its latitude and longitude.
          const double gy = v * std::cos(tilt) + z * std::sin(tilt);
          const double gz = z * std::cos(tilt) - v * std::sin(tilt);
          const double latitude = std::asin(std::clamp(gy, -1.0, 1.0));
          const double longitude = std::atan2(u, gz) + turn;
          const Colour texel = orangeTexel(
              map, longitude / (2 * pi) - std::floor(longitude / (2 * pi)), 0.5 - latitude / pi);
          const double facing = (u * light[0] + v * light[1] + z * light[2]) / lightLength;
          const double shade = 0.3 + 1.1 * std::max(0.0, facing);
          sum.r += texel.r * shade;
          sum.g += texel.g * shade;
          sum.b += texel.b * shade;
          ++covered;
        }
      // Colour without the coverage folded in; the coverage is the alpha.
      const double count = covered ? covered : 1;
      rows.push_back(static_cast<uint8_t>(std::lround(std::min(255.0, sum.r / count))));
      rows.push_back(static_cast<uint8_t>(std::lround(std::min(255.0, sum.g / count))));
      rows.push_back(static_cast<uint8_t>(std::lround(std::min(255.0, sum.b / count))));
      rows.push_back(static_cast<uint8_t>(covered * 255 / (samplesPerSide * samplesPerSide)));
    }
  }
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf packedLength = static_cast<uLongf>(packed.size());
  if (compress2(packed.data(), &packedLength, rows.data(), static_cast<uLong>(rows.size()), 9) !=
      Z_OK)
    return {};
  packed.resize(packedLength);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  appendWord(header, static_cast<uint32_t>(size));
  appendWord(header, static_cast<uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", {});
  return png;
}
