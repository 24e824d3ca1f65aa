/*
 * Synthesises test depth images. standingBody and squattingBody place a figure's joints at a floor
 * position for a given height. capsulesOf turns the joints into capsules of fixed radius.
 * renderDepth ray-casts every pixel of a pinhole camera at the origin, looking along +z, against a
 * floor plane, an optional back wall and all the capsules. It keeps the nearest z, then rounds to
 * 16-bit depths, with 0 where nothing valid was hit.
 */
#include "tests/support/CapsuleBody.h"

#include <algorithm>
#include <cmath>

namespace trellan_test {

namespace {

Point3 add(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 mul(Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Distance along the unit ray rd from the origin to a capsule, or -1.
float hitCapsule(Point3 rd, Point3 a, Point3 b, float r) {
  // The ray starts at the origin, so the origin minus a is simply -a.
  const Point3 ba = sub(b, a), oa = mul(a, -1);
  const float baba = dot(ba, ba), bard = dot(ba, rd), baoa = dot(ba, oa), rdoa = dot(rd, oa), oaoa = dot(oa, oa);
  // The side of the infinite cylinder gives the quadratic qa·t² + 2·qb·t + qc = 0, whose nearer
  // root is (-qb - √h)/qa.
  const float qa = baba - bard * bard;
  float qb = baba * rdoa - baoa * bard;
  float qc = baba * oaoa - baoa * baoa - r * r * baba;
  float h = qb * qb - qa * qc;
  // A qa near zero means the ray runs along the axis. A sphere capsule (a == b) has baba 0, so it
  // can only be hit through the caps.
  if (h >= 0 && qa > 1e-6f) {
    const float t = (-qb - std::sqrt(h)) / qa;
    const float y = baoa + t * bard;
    // y is the hit's position along ba scaled by |ba|²; only 0 < y < baba lies between the two
    // ends.
    if (y > 0 && y < baba) return t;
  }
  // The end caps.
  float best = -1;
  // Each end is a sphere of radius r. Because the ray is a unit vector, the leading coefficient is
  // 1. The nearer positive hit wins, and -1 means none.
  for (Point3 c : {a, b}) {
    const Point3 oc = mul(c, -1);
    qb = dot(rd, oc);
    qc = dot(oc, oc) - r * r;
    h = qb * qb - qc;
    if (h > 0) {
      const float t = -qb - std::sqrt(h);
      if (t > 0 && (best < 0 || t < best)) best = t;
    }
  }
  return best;
}

struct Capsule {
  Point3 a, b;
  float r;
};

// Appends without clearing, so renderDepth gathers every body's capsules in one vector. The radii
// stay fixed whatever the body's height.
void capsulesOf(const BodyJoints& j, std::vector<Capsule>& out) {
  const Point3 pelvis = mul(add(j[17], j[21]), 0.5f);
  out.push_back({j[1], j[1], 95});                  // head
  out.push_back({j[2], j[1], 50});                  // neck
  out.push_back({mul(add(j[2], j[3]), 0.5f), pelvis, 125});  // trunk
  out.push_back({j[6], j[12], 65});                 // shoulders
  out.push_back({j[17], j[21], 85});                // hips
  for (int side = 0; side < 2; ++side) {
    // Side 0 reads joints 6, 7, 9, 17, 18 and 20; side 1 reads the matching 12, 13, 15, 21, 22 and
    // 24.
    const int s = side ? 12 : 6, e = side ? 13 : 7, h = side ? 15 : 9;
    const int hip = side ? 21 : 17, k = side ? 22 : 18, f = side ? 24 : 20;
    out.push_back({j[s], j[e], 45});
    out.push_back({j[e], j[h], 38});
    out.push_back({j[h], j[h], 45});
    out.push_back({j[hip], j[k], 70});
    out.push_back({j[k], j[f], 50});
    // This offset is fixed in world axes, so it does not turn with a standing body's yaw.
    out.push_back({j[f], add(j[f], Point3{0, -40, -90}), 45});
  }
}

}  // namespace

BodyJoints standingBody(float x, float z, float floorY, float height, Arms arms, float yawDegrees) {
  const float H = height;
  const float yaw = yawDegrees * 3.14159265f / 180.0f;
  // The body's left and forward (towards the camera when yaw is 0).
  const Point3 left{std::cos(yaw), 0, std::sin(yaw)};
  const Point3 forward{std::sin(yaw), 0, -std::cos(yaw)};
  auto at = [&](float up, float side, float ahead) {
    return Point3{x + left.x * side + forward.x * ahead, floorY + up, z + left.z * side + forward.z * ahead};
  };
  BodyJoints j;
  // Heights are fractions of H: with H = 1700 this joint sits at floorY + 1589.5.
  j[1] = at(0.935f * H, 0, 0);
  j[2] = at(0.83f * H, 0, 0);
  j[3] = at(0.69f * H, 0, 0);
  j[4] = at(0.61f * H, 0, 0);
  j[6] = at(0.82f * H, 0.11f * H, 0);
  j[12] = at(0.82f * H, -0.11f * H, 0);
  j[5] = at(0.825f * H, 0.055f * H, 0);
  j[11] = at(0.825f * H, -0.055f * H, 0);
  j[17] = at(0.53f * H, 0.055f * H, 0);
  j[21] = at(0.53f * H, -0.055f * H, 0);
  j[18] = at(0.29f * H, 0.06f * H, 0);
  j[22] = at(0.29f * H, -0.06f * H, 0);
  j[20] = at(0.05f * H, 0.06f * H, 0);
  j[24] = at(0.05f * H, -0.06f * H, 0);
  // Joints 19 and 23 copy 20 and 24, just as the loop below copies each side's hand into two more
  // joints.
  j[19] = j[20];
  j[23] = j[24];
  for (int side = 0; side < 2; ++side) {
    const float sign = side ? -1.0f : 1.0f;
    const int e = side ? 13 : 7, w = side ? 14 : 8, h = side ? 15 : 9, t = side ? 16 : 10;
    switch (arms) {
      case Arms::Down:
        j[e] = at(0.635f * H, sign * 0.135f * H, 0);
        j[h] = at(0.47f * H, sign * 0.15f * H, 0);
        break;
      case Arms::Psi:
        j[e] = at(0.82f * H, sign * 0.27f * H, 0);
        j[h] = at(0.98f * H, sign * 0.28f * H, 0);
        break;
      case Arms::Forward:
        j[e] = at(0.80f * H, sign * 0.12f * H, 0.16f * H);
        j[h] = at(0.80f * H, sign * 0.10f * H, 0.32f * H);
        break;
    }
    j[w] = j[h];
    j[t] = j[h];
  }
  return j;
}

BodyJoints squattingBody(float x, float z, float floorY, float height) {
  const float H = height;
  // Left is +x, forward -z (towards the camera).
  auto at = [&](float up, float side, float ahead) { return Point3{x + side, floorY + up, z - ahead}; };
  // Along the trunk from the pelvis, leaning 35 degrees forward.
  const float leanUp = 0.819f, leanAhead = 0.574f;
  // Walks from the pelvis point (0.30·H up, 0.14·H behind) along a line tilted by cos 35° = 0.819
  // and sin 35° = 0.574.
  auto trunk = [&](float along, float side) {
    return at(0.30f * H + leanUp * along * H, side, -0.14f * H + leanAhead * along * H);
  };
  BodyJoints j;
  j[1] = trunk(0.405f, 0);
  j[2] = trunk(0.30f, 0);
  j[3] = trunk(0.16f, 0);
  j[4] = trunk(0.08f, 0);
  j[5] = trunk(0.295f, 0.055f * H);
  j[11] = trunk(0.295f, -0.055f * H);
  j[6] = trunk(0.29f, 0.11f * H);
  j[12] = trunk(0.29f, -0.11f * H);
  j[17] = trunk(0, 0.055f * H);
  j[21] = trunk(0, -0.055f * H);
  j[18] = at(0.27f * H, 0.07f * H, 0.10f * H);
  j[22] = at(0.27f * H, -0.07f * H, 0.10f * H);
  j[20] = at(0.05f * H, 0.06f * H, 0.04f * H);
  j[24] = at(0.05f * H, -0.06f * H, 0.04f * H);
  j[19] = j[20];
  j[23] = j[24];
  for (int side = 0; side < 2; ++side) {
    const float sign = side ? -1.0f : 1.0f;
    const int e = side ? 13 : 7, w = side ? 14 : 8, h = side ? 15 : 9, t = side ? 16 : 10;
    j[e] = at(0.53f * H, sign * 0.12f * H, 0.18f * H);
    j[h] = at(0.55f * H, sign * 0.10f * H, 0.34f * H);
    j[w] = j[h];
    j[t] = j[h];
  }
  return j;
}

void renderDepth(const Room& room, const std::vector<BodyJoints>& bodies, std::vector<std::uint16_t>& depth) {
  const int W = room.width, H = room.height;
  depth.assign(static_cast<size_t>(W) * H, 0);
  // xz and yz are the image-plane width and height at depth 1. For example, pixel u = 480 of W =
  // 640 maps to x/z = 0.25·xz.
  const double xz = 2 * std::tan(room.hFov / 2), yz = 2 * std::tan(room.vFov / 2);
  std::vector<float> zbuf(depth.size(), 0);
  // The room.
  for (int v = 0; v < H; ++v) {
    for (int u = 0; u < W; ++u) {
      const float dx = static_cast<float>((static_cast<double>(u) / W - 0.5) * xz);
      const float dy = static_cast<float>((0.5 - static_cast<double>(v) / H) * yz);
      // A positive wallZ gives every pixel that depth; otherwise 0 stands for nothing yet.
      float z = room.wallZ > 0 ? room.wallZ : 0;
      if (dy < 0) {
        // Only downward rays can meet the floor. For example, floorY = -1000 and dy = -0.5 give z
        // = 2000. A positive floorY gives a negative z, which is later written as 0.
        const float floorZ = room.floorY / dy;
        if (z == 0 || floorZ < z) z = floorZ;
      }
      zbuf[v * W + u] = z;
    }
  }
  std::vector<Capsule> capsules;
  for (const BodyJoints& b : bodies) capsulesOf(b, capsules);
  for (const Capsule& c : capsules) {
    // Pixels the capsule can cover.
    float u0 = W, u1 = 0, v0 = H, v1 = 0;
    for (Point3 p : {c.a, c.b}) {
      for (int corner = 0; corner < 4; ++corner) {
        const float px = p.x + ((corner & 1) ? c.r : -c.r), py = p.y + ((corner & 2) ? c.r : -c.r);
        const float pz = std::max(1.0f, p.z - c.r);
        const float u = static_cast<float>((px / (pz * xz) + 0.5) * W);
        const float v = static_cast<float>((0.5 - py / (pz * yz)) * H);
        u0 = std::min(u0, u); u1 = std::max(u1, u); v0 = std::min(v0, v); v1 = std::max(v1, v);
      }
    }
    const int ua = std::max(0, static_cast<int>(u0) - 1), ub = std::min(W - 1, static_cast<int>(u1) + 1);
    const int va = std::max(0, static_cast<int>(v0) - 1), vb = std::min(H - 1, static_cast<int>(v1) + 1);
    for (int v = va; v <= vb; ++v) {
      for (int u = ua; u <= ub; ++u) {
        // The ray passes through the pixel on the plane z = 1 and is normalised because hitCapsule
        // expects a unit ray.
        Point3 rd{static_cast<float>((static_cast<double>(u) / W - 0.5) * xz),
                  static_cast<float>((0.5 - static_cast<double>(v) / H) * yz), 1};
        const float len = std::sqrt(dot(rd, rd));
        rd = mul(rd, 1 / len);
        const float t = hitCapsule(rd, c.a, c.b, c.r);
        if (t <= 0) continue;
        // Multiplying the length along the ray by rd.z turns it into z depth, matching the room's
        // values.
        const float z = t * rd.z;
        float& cell = zbuf[v * W + u];
        // A 0 cell counts as empty; otherwise the nearest hit across all capsules and bodies wins.
        if (cell == 0 || z < cell) cell = z;
      }
    }
  }
  for (size_t i = 0; i < depth.size(); ++i) {
    const float z = zbuf[i];
    // Depths of 10000 or more, and negative ones, become 0 like pixels with no hit; the rest round
    // to the nearest unit.
    depth[i] = (z > 0 && z < 10000) ? static_cast<std::uint16_t>(std::lround(z)) : 0;
  }
}

}  // namespace trellan_test
