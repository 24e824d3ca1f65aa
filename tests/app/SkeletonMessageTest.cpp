// The "/ram/skeleton" message: values, wire bytes on a real socket, and an independent
// decoder (liblo) reading the same stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/JointTables.h"
#include "app/SkeletonMessage.h"
#include "kit/osc/OscSender.h"
#include "tests/support/OscWire.h"
#include "tests/support/UdpReceiver.h"

using cinder::Quatf;
using cinder::Vec3f;
using trellan_test::OscArg;
using trellan_test::OscBundleData;
using trellan_test::OscMessageData;

namespace {

const Vec3f kCenter(0, 0, 2000);

// A standing person in real-world millimetres, entry k holding OpenNI joint k + 1. The
// joints the message never reads sit far off, except joint 23 (right ankle): unused,
// yet the lowest point, so it alone sets the floor.
std::vector<Vec3f> standingPerson() {
  std::vector<Vec3f> p(24);
  for (int k = 0; k < 24; ++k) p[k] = Vec3f(3000.0f + k, 3000.0f, 5000.0f);
  auto set = [&](int id, float x, float y, float z) { p[id - 1] = Vec3f(x, y, z); };
  set(1, 0, 700, 2000);
  set(2, 0, 500, 2000);
  set(3, 0, 200, 2050);
  set(6, 200, 480, 2000);
  set(7, 420, 350, 1950);
  set(9, 600, 450, 1800);
  set(12, -200, 490, 2000);
  set(13, -430, 380, 2040);
  set(15, -520, 150, 1900);
  set(17, 110, 0, 2060);
  set(18, 130, -400, 1990);
  set(19, 120, -790, 2030);
  set(20, 125, -820, 1900);
  set(21, -105, 5, 2040);
  set(22, -140, -410, 2080);
  set(23, -150, -900, 2050);
  set(24, -150, -830, 1920);
  return p;
}

std::string skeletonTypeTags() {
  std::string tags = "si";
  for (int i = 0; i < 23; ++i) tags += "sfffffff";
  return tags + "f";
}

// The kit message as the test's own wire structure.
OscMessageData asData(const cinder::osc::Message& m) {
  OscMessageData d;
  d.address = m.getAddress();
  for (size_t i = 0; i < m.getNumArgs(); ++i) {
    OscArg a;
    a.type = static_cast<char>(m.getArgType(i));
    if (a.type == 'i') a.i = m.getArgAsInt32(i);
    if (a.type == 'f') a.f = m.getArgAsFloat(i);
    if (a.type == 's') a.s = m.getArgAsString(i);
    d.typeTags += a.type;
    d.args.push_back(a);
  }
  return d;
}

// Geometric angle and unit axis of the rotation from a onto b, in double.
void geometricRotation(const Vec3f& a, const Vec3f& b, double* angle, double axis[3]) {
  double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
  double la = std::sqrt(ax * ax + ay * ay + az * az), lb = std::sqrt(bx * bx + by * by + bz * bz);
  *angle = std::acos((ax * bx + ay * by + az * bz) / (la * lb));
  double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  double lc = std::sqrt(cx * cx + cy * cy + cz * cz);
  axis[0] = cx / lc;
  axis[1] = cy / lc;
  axis[2] = cz / lc;
}

TEST(SkeletonMessage, SendsNamedJointsInCentimetresAboveTheFloor) {
  const std::vector<Vec3f> person = standingPerson();
  const cinder::osc::Message m = trel::skeletonMessage(1, person, kCenter, 2.5f);
  EXPECT_EQ(person[0].x, 0.0f);
  EXPECT_EQ(person[5].x, 200.0f);  // the caller's copy is not mirrored

  const OscMessageData d = asData(m);
  ASSERT_EQ(d.typeTags, skeletonTypeTags());
  EXPECT_EQ(d.address, "/ram/skeleton");
  EXPECT_EQ(d.args[0].s, "Actor 1");
  EXPECT_EQ(d.args[1].i, 23);
  EXPECT_EQ(d.args.back().f, 2.5f);

  // Per name: the joint whose position is sent (0: midpoint of the hips).
  const int source[23] = {0, 3, 2, 2, 1, 17, 18, 19, 20, 21, 22, 24, 24, 6, 6, 7, 9, 9, 12, 12, 13, 15, 15};
  const char* names[23] = {"HIPS", "ABDOMEN", "CHEST", "NECK", "HEAD", "LEFT_HIP", "LEFT_KNEE", "LEFT_ANKLE",
                           "LEFT_TOE", "RIGHT_HIP", "RIGHT_KNEE", "RIGHT_ANKLE", "RIGHT_TOE", "LEFT_COLLAR",
                           "LEFT_SHOULDER", "LEFT_ELBOW", "LEFT_WRIST", "LEFT_HAND", "RIGHT_COLLAR",
                           "RIGHT_SHOULDER", "RIGHT_ELBOW", "RIGHT_WRIST", "RIGHT_HAND"};
  const double floor = -900;
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(names[i]);
    const size_t at = 2 + 8 * i;
    EXPECT_EQ(d.args[at].s, names[i]);
    Vec3f p = source[i] ? person[source[i] - 1] : (person[16] + person[20]) * 0.5f;
    EXPECT_NEAR(d.args[at + 1].f, -p.x / 10.0, 1e-4);  // mirrored
    EXPECT_NEAR(d.args[at + 2].f, (p.y - floor) / 10.0, 1e-4);
    EXPECT_NEAR(d.args[at + 3].f, (p.z - 2000.0) / 10.0, 1e-4);
    EXPECT_GE(d.args[at + 2].f, 0.0f);
  }
  // HIPS is the hip midpoint, not the torso that ABDOMEN carries.
  EXPECT_FLOAT_EQ(d.args[2 + 1].f, -0.25f);
  EXPECT_FLOAT_EQ(d.args[2 + 8 + 1].f, 0.0f);
}

TEST(SkeletonMessage, RotationsTurnOneBoneOntoAnother) {
  std::vector<Vec3f> m = standingPerson();
  for (Vec3f& v : m) v.x = -v.x;
  auto bone = [&](int a, int b) { return m[a - 1] - m[b - 1]; };
  const Vec3f d1 = bone(2, 3), d2 = bone(17, 3), d3 = bone(21, 3), d4 = bone(3, 2), d5 = bone(12, 2),
              d6 = bone(2, 1), d7 = bone(7, 6), d8 = bone(9, 7), d9 = bone(13, 12), d10 = bone(15, 13),
              d11 = bone(18, 17), d12 = bone(20, 18), d13 = bone(22, 21), d14 = bone(24, 22);
  // Per name, in message order: the bone turned, and the bone it is turned onto.
  const std::pair<Vec3f, Vec3f> pairs[23] = {
      {d1, d3},  {d1, d3},  {d4, d5},  {d4, d5},  {d6, d5},  {d11, d2},  {d12, d11}, {d12, d11},
      {d12, d11}, {d13, d3}, {d14, d13}, {d14, d13}, {d14, d13}, {d7, d5},  {d7, d5},   {d8, d7},
      {d8, d7},  {d8, d7},  {d9, d5},  {d9, d5},  {d10, d9}, {d10, d9},  {d10, d9}};

  const OscMessageData d = asData(trel::skeletonMessage(3, standingPerson(), kCenter, 0.0f));
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(trel::ramJointName[i]);
    const size_t at = 2 + 8 * i + 4;
    double angle, axis[3];
    geometricRotation(pairs[i].first, pairs[i].second, &angle, axis);
    EXPECT_NEAR(d.args[at].f, angle, 2e-5);
    EXPECT_NEAR(d.args[at + 1].f, axis[0], 2e-4);
    EXPECT_NEAR(d.args[at + 2].f, axis[1], 2e-4);
    EXPECT_NEAR(d.args[at + 3].f, axis[2], 2e-4);
  }
}

TEST(SkeletonMessage, WorkedPositionValue) {
  // (100, -900, 2500) mm with the floor at -900 goes out as (-10, 0, 50).
  std::vector<Vec3f> p(24, Vec3f(0, 0, 2000));
  p[2] = Vec3f(100, -900, 2500);  // torso, sent as ABDOMEN
  const OscMessageData d = asData(trel::skeletonMessage(1, p, kCenter, 0.0f));
  EXPECT_EQ(d.args[10].s, "ABDOMEN");
  EXPECT_EQ(d.args[11].f, -10.0f);
  EXPECT_EQ(d.args[12].f, 0.0f);
  EXPECT_EQ(d.args[13].f, 50.0f);
}

struct AngleAxisCase {
  const char* name;
  Quatf rotation;
  float angle;
  Vec3f axis;
};

class AngleAxis : public ::testing::TestWithParam<AngleAxisCase> {};

TEST_P(AngleAxis, IsExactAndFinite) {
  const AngleAxisCase& c = GetParam();
  float angle = -1;
  Vec3f axis;
  trel::angleAxis(c.rotation, &angle, &axis);
  EXPECT_EQ(angle, c.angle);
  EXPECT_EQ(axis, c.axis);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AngleAxis,
    ::testing::Values(
        AngleAxisCase{"quarterTurn", Quatf(Vec3f(0, 1, 0), Vec3f(1, 0, 0)), 1.5707964f, Vec3f(0, 0, -0.99999994f)},
        AngleAxisCase{"opposite", Quatf(Vec3f(1, 0, 0), Vec3f(-1, 0, 0)), 3.1415927f, Vec3f(0, -1, 0)},
        // No usable axis: angle 0 about the fixed x axis, never NaN.
        AngleAxisCase{"identity", Quatf(0, 0, 0, 1), 0.0f, Vec3f(1, 0, 0)},
        AngleAxisCase{"roundedAboveOne", Quatf(0, 0, 0, 1.0000001f), 0.0f, Vec3f(1, 0, 0)},
        AngleAxisCase{"zeroBone", Quatf(Vec3f(0, 0, 0), Vec3f(0, 5, 0)), 0.0f, Vec3f(1, 0, 0)}),
    [](const ::testing::TestParamInfo<AngleAxisCase>& info) { return std::string(info.param.name); });

TEST(SkeletonMessage, DegenerateSkeletonsCarryNoNaNOrInfinity) {
  // Everyone at one point (every bone zero), and a stick figure whose limbs are
  // straight lines (parallel bones).
  std::vector<Vec3f> collapsed(24, Vec3f(12, 34, 2100));
  std::vector<Vec3f> stick(24);
  for (int k = 0; k < 24; ++k) stick[k] = Vec3f(0, 1000.0f - 80.0f * k, 2000);
  for (const auto& person : {collapsed, stick}) {
    const OscMessageData d = asData(trel::skeletonMessage(1, person, kCenter, 0.0f));
    for (int i = 0; i < 23; ++i) {
      const size_t at = 2 + 8 * i;
      for (int k = 1; k <= 7; ++k) EXPECT_TRUE(std::isfinite(d.args[at + k].f)) << trel::ramJointName[i];
      if (d.args[at + 4].f == 0.0f) {
        EXPECT_EQ(d.args[at + 5].f, 1.0f);
        EXPECT_EQ(d.args[at + 6].f, 0.0f);
        EXPECT_EQ(d.args[at + 7].f, 0.0f);
      }
    }
  }
  // Every bone of the collapsed figure is zero: every rotation is the zero rotation.
  const OscMessageData d = asData(trel::skeletonMessage(1, collapsed, kCenter, 0.0f));
  for (int i = 0; i < 23; ++i) EXPECT_EQ(d.args[2 + 8 * i + 4].f, 0.0f);
}

TEST(SkeletonMessage, RefusesFewerThan24Joints) {
  EXPECT_THROW(trel::skeletonMessage(1, std::vector<Vec3f>(23), kCenter, 0.0f), std::invalid_argument);
}

struct WireCase {
  int id;
  const char* actor;
  size_t datagramBytes;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << "id " << c.id; }

class SkeletonDatagram : public ::testing::TestWithParam<WireCase> {};

TEST_P(SkeletonDatagram, IsByteExactOnTheWire) {
  const WireCase& c = GetParam();
  trellan_test::UdpReceiver rx;
  cinder::osc::Sender sender;
  sender.setup("localhost", rx.port(), true);
  trel::sendSkeleton(c.id, standingPerson(), kCenter, 1.25, sender);

  std::vector<uint8_t> got;
  ASSERT_TRUE(rx.receive(&got));
  EXPECT_EQ(got.size(), c.datagramBytes);

  OscBundleData expected;
  expected.timeTag = 1;  // immediately
  expected.messages.push_back(asData(trel::skeletonMessage(c.id, standingPerson(), kCenter, 1.25f)));
  ASSERT_EQ(expected.messages[0].args[0].s, c.actor);
  EXPECT_EQ(got, trellan_test::encodeBundle(expected));

  // The head of the datagram, spelled out.
  const uint8_t head[] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_GE(got.size(), 36u);
  EXPECT_TRUE(std::equal(head, head + 16, got.begin()));
  const uint32_t elementSize = (got[16] << 24) | (got[17] << 16) | (got[18] << 8) | got[19];
  EXPECT_EQ(elementSize, c.datagramBytes - 20);
  EXPECT_EQ(std::string(got.begin() + 20, got.begin() + 36), std::string("/ram/skeleton\0\0\0", 16));
}

INSTANTIATE_TEST_SUITE_P(Ids, SkeletonDatagram,
                         ::testing::Values(WireCase{1, "Actor 1", 1156}, WireCase{12, "Actor 12", 1160},
                                           WireCase{99999, "Actor 99999", 1160},
                                           WireCase{-7, "Actor -7", 1160},
                                           WireCase{123456, "Actor 123456", 1164}));

// Receives one bundle with liblo and prints each argument as "<tag> <value>".
const char* kLibloReader = R"PY(
import sys, time, liblo
server = liblo.Server()
print("port", server.port, flush=True)
got = []
server.add_method(None, None, lambda path, args, types: got.append((path, args, types)))
end = time.time() + 10
while not got and time.time() < end:
    server.recv(50)
for path, args, types in got:
    print("path", path)
    for t, a in zip(types, args):
        print(t, repr(a) if t == "f" else a)
print("end", flush=True)
)PY";

TEST(SkeletonMessage, LibloDecodesTheStream) {
  std::string command = "/usr/bin/python3 -c '" + std::string(kLibloReader) + "'";
  FILE* reader = popen(command.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  char line[512];
  int port = 0;
  ASSERT_NE(fgets(line, sizeof line, reader), nullptr);
  ASSERT_EQ(std::sscanf(line, "port %d", &port), 1) << line;

  cinder::osc::Sender sender;
  sender.setup("127.0.0.1", port, true);
  trel::sendSkeleton(12, standingPerson(), kCenter, 3.5, sender);

  std::vector<std::string> lines;
  while (fgets(line, sizeof line, reader)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines.push_back(s);
  }
  EXPECT_EQ(pclose(reader), 0);

  const OscMessageData expected = asData(trel::skeletonMessage(12, standingPerson(), kCenter, 3.5f));
  ASSERT_EQ(lines.size(), expected.args.size() + 2);
  EXPECT_EQ(lines[0], "path /ram/skeleton");
  for (size_t i = 0; i < expected.args.size(); ++i) {
    const OscArg& a = expected.args[i];
    const std::string& l = lines[i + 1];
    ASSERT_EQ(l[0], a.type) << i;
    if (a.type == 's') EXPECT_EQ(l.substr(2), a.s);
    if (a.type == 'i') EXPECT_EQ(std::atoi(l.c_str() + 2), a.i);
    if (a.type == 'f') EXPECT_EQ(static_cast<float>(std::strtod(l.c_str() + 2, nullptr)), a.f) << l;
  }
  EXPECT_EQ(lines.back(), "end");
}

}  // namespace
