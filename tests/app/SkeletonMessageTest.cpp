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

// A standing person in real-world millimetres, entry k holding OpenNI joint k + 1, off
// the whole millimetre as a tracker gives them. The joints the message never reads sit
// far off, except joint 23 (right ankle): unused, yet the lowest point, so it alone sets
// the floor.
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
  for (int k = 0; k < 24; ++k) p[k] += Vec3f(0.37f * k, -0.29f * k, 0.61f * k);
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

// The message's arithmetic written out in single precision, step by step, for bit-exact
// comparison: a double-precision computation would round differently.
struct Float3 {
  float x, y, z;
};

Float3 mirrored(const Vec3f& p) { return {-p.x, p.y, p.z}; }
Float3 minus(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

struct Rotation {
  float x, y, z, w;
};

void normalise(Rotation& r) {
  const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  if (length == 0.0f) {
    r = {0, 0, 0, 1};
    return;
  }
  r = {r.x / length, r.y / length, r.z / length, r.w / length};
}

// The shortest arc from `from` onto `to`.
Rotation shortestArc(const Float3& from, const Float3& to) {
  Rotation r = {from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x,
                from.x * to.x + from.y * to.y + from.z * to.z};
  normalise(r);
  r.w = r.w + 1.0f;
  if (static_cast<double>(r.w) <= 4.37114e-05) {
    r.w = 0;
    if (from.z * from.z > from.x * from.x)
      r.x = 0, r.y = from.z, r.z = -from.y;
    else
      r.x = from.y, r.y = -from.x, r.z = 0;
  }
  normalise(r);
  return r;
}

// Angle and axis x, y, z as sent.
std::vector<float> angleAndAxis(const Rotation& r) {
  const float k = 1.0f / std::sqrt(1.0f - r.w * r.w);
  return {2.0f * std::acos(r.w), r.x * k, r.y * k, r.z * k};
}

TEST(SkeletonMessage, SendsNamedJointsInCentimetresAboveTheFloor) {
  const std::vector<Vec3f> person = standingPerson();
  const cinder::osc::Message m = trel::skeletonMessage(1, person, kCenter, 2.5f);
  EXPECT_EQ(person[0].x, 0.0f);
  EXPECT_EQ(person[5].x, 201.85f);  // the caller's copy is not mirrored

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
  const float floor = person[22].y, tenth = 0.1f;
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(names[i]);
    const size_t at = 2 + 8 * i;
    EXPECT_EQ(d.args[at].s, names[i]);
    Float3 p;
    if (source[i]) {
      p = mirrored(person[source[i] - 1]);
    } else {
      const Float3 left = mirrored(person[16]), right = mirrored(person[20]);
      p = {(left.x + right.x) * 0.5f, (left.y + right.y) * 0.5f, (left.z + right.z) * 0.5f};
    }
    EXPECT_EQ(d.args[at + 1].f, (p.x - kCenter.x) * tenth);
    EXPECT_EQ(d.args[at + 2].f, ((p.y - kCenter.y) - floor) * tenth);
    EXPECT_EQ(d.args[at + 3].f, (p.z - kCenter.z) * tenth);
    EXPECT_GE(d.args[at + 2].f, 0.0f);
  }
  // HIPS is the hip midpoint, not the torso that ABDOMEN carries.
  EXPECT_FLOAT_EQ(d.args[2 + 1].f, -0.916f);
  EXPECT_FLOAT_EQ(d.args[2 + 8 + 1].f, -0.074f);
}

TEST(SkeletonMessage, RotationsTurnOneBoneOntoAnotherInSinglePrecision) {
  std::vector<Float3> m;
  for (const Vec3f& p : standingPerson()) m.push_back(mirrored(p));
  auto bone = [&](int a, int b) { return minus(m[a - 1], m[b - 1]); };
  const Float3 d1 = bone(2, 3), d2 = bone(17, 3), d3 = bone(21, 3), d4 = bone(3, 2), d5 = bone(12, 2),
               d6 = bone(2, 1), d7 = bone(7, 6), d8 = bone(9, 7), d9 = bone(13, 12), d10 = bone(15, 13),
               d11 = bone(18, 17), d12 = bone(20, 18), d13 = bone(22, 21), d14 = bone(24, 22);
  // Per name, in message order: the bone turned, and the bone it is turned onto.
  const std::pair<Float3, Float3> pairs[23] = {
      {d1, d3},  {d1, d3},  {d4, d5},  {d4, d5},  {d6, d5},  {d11, d2},  {d12, d11}, {d12, d11},
      {d12, d11}, {d13, d3}, {d14, d13}, {d14, d13}, {d14, d13}, {d7, d5},  {d7, d5},   {d8, d7},
      {d8, d7},  {d8, d7},  {d9, d5},  {d9, d5},  {d10, d9}, {d10, d9},  {d10, d9}};

  const OscMessageData d = asData(trel::skeletonMessage(3, standingPerson(), kCenter, 0.0f));
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(trel::ramJointName[i]);
    const std::vector<float> expected = angleAndAxis(shortestArc(pairs[i].first, pairs[i].second));
    const size_t at = 2 + 8 * i + 4;
    const std::vector<float> sent = {d.args[at].f, d.args[at + 1].f, d.args[at + 2].f, d.args[at + 3].f};
    EXPECT_EQ(sent, expected);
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

// Bytes written as hexadecimal text.
std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The datagram of standingPerson() at 1.25 s, as it must go out: the bundle's head, the
// message's size, then the message up to the actor...
const char* const kBundleHead = "2362756e646c65000000000000000001";  // "#bundle", time tag 1: at once
const char* const kAddressAndTypeTags =
    "2f72616d2f736b656c65746f6e000000"  // "/ram/skeleton"
    "2c73697366666666666666736666666666666673666666666666667366666666"  // ",si", "sfffffff" for each
    "6666667366666666666666736666666666666673666666666666667366666666"  // joint, "f"
    "6666667366666666666666736666666666666673666666666666667366666666"
    "6666667366666666666666736666666666666673666666666666667366666666"
    "6666667366666666666666736666666666666673666666666666667366666666"
    "6666667366666666666666736666666666666673666666666666666600000000";
// ... and after it: the joint count, each joint's name, position x, y, z, angle and axis
// x, y, z, and the time.
const char* const kJointsAndTime =
    "00000017"  // 23 joints
    "4849505300000000" "bf6a7efa42b4bb6540c322cd402a1af3be9f7552be2155f6bf6fe6a0"  // HIPS
    "4142444f4d454e00" "bd978d5042dd28f740a3e767402a1af3be9f7552be2155f6bf6fe6a0"  // ABDOMEN
    "4348455354000000" "bd178d50430c9be73d79d99a3fc0472ebca1829a3e2a2c483f7c63c9"  // CHEST
    "4e45434b00000000" "bd178d50430c9be73d79d99a3fc0472ebca1829a3e2a2c483f7c63c9"  // NECK
    "4845414400000000" "800000004320a354000000003fc0e406bcfcc5c83b4b3aee3f7fe07a"  // HEAD (x: -0)
    "4c4546545f48495000000000" "c13978d542b4591740df3b673f065d7dbee69fe93e32e3fbbf6023f6"  // LEFT_HIP
    "4c4546545f4b4e4545000000" "c15a10624248947b3d178ccd3d8fb725bf04aa983e2fbb49bf567d86"  // LEFT_KNEE
    "4c4546545f414e4b4c450000" "c14aa7f04131db27408322cd3d8fb725bf04aa983e2fbb49bf567d86"  // LEFT_ANKLE
    "4c4546545f544f4500000000" "c1533f7d4101645ac10d74c03d8fb725bf04aa983e2fbb49bf567d86"  // LEFT_TOE
    "52494748545f484950000000" "411c28f642b51db340a70a333ec4a8c33e61fc533de7b3703f7800ad"  // RIGHT_HIP
    "52494748545f4b4e45450000" "4153916842441db341147f003eec8756bf7d450bbd8f5fd13e02cdd1"  // RIGHT_KNEE
    "52494748545f414e4b4c4500" "4162624f40df1273c0d31a9a3eec8756bf7d450bbd8f5fd13e02cdd1"  // RIGHT_ANKLE
    "52494748545f544f45000000" "4162624f40df1273c0d31a9a3eec8756bf7d450bbd8f5fd13e02cdd1"  // RIGHT_TOE
    "4c4546545f434f4c4c415200" "c1a17ae2430a7e353e9c299a4021a0eebd45c6dfbe902eba3f755416"  // LEFT_COLLAR
    "4c4546545f53484f554c444552000000" "c1a17ae2430a7e353e9c299a4021a0eebd45c6dfbe902eba3f755416"  // LEFT_SHOULDER
    "4c4546545f454c424f570000" "c228e35442faed92c09449b33f83a583bedb01963ed715bd3f4ce3b4"  // LEFT_ELBOW
    "4c4546545f57524953540000" "c2712f1b430767f0c19c18933f83a583bedb01963ed715bd3f4ce3b4"  // LEFT_WRIST
    "4c4546545f48414e44000000" "c2712f1b430767f0c19c18933f83a583bedb01963ed715bd3f4ce3b4"  // LEFT_HAND
    "52494748545f434f4c4c415200000000" "419cbe77430b51aa3f2bc6673ecd3933bbf64bc13ea9d51b3f717fb0"  // RIGHT_COLLAR
    "52494748545f53484f554c4445520000" "419cbe77430b51aa3f2bc6673ecd3933bbf64bc13ea9d51b3f717fb0"  // RIGHT_SHOULDER
    "52494748545f454c424f5700" "422a395843004a3e40976c803f7cc576beceeb39bf14d92f3f34c40e"  // RIGHT_ELBOW
    "52494748545f575249535400" "424ded9242d276cac11256003f7cc576beceeb39bf14d92f3f34c40e"  // RIGHT_WRIST
    "52494748545f48414e440000" "424ded9242d276cac11256003f7cc576beceeb39bf14d92f3f34c40e"  // RIGHT_HAND
    "3fa00000";  // 1.25 s

struct WireCase {
  int id;
  const char* messageSize;  // hexadecimal
  std::string actor;        // with its padding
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
  std::vector<uint8_t> expected = fromHex(std::string(kBundleHead) + c.messageSize + kAddressAndTypeTags);
  expected.insert(expected.end(), c.actor.begin(), c.actor.end());
  const std::vector<uint8_t> rest = fromHex(kJointsAndTime);
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(expected.size(), c.datagramBytes);
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Ids, SkeletonDatagram,
                         ::testing::Values(WireCase{1, "00000470", std::string("Actor 1\0", 8), 1156},
                                           WireCase{12, "00000474", std::string("Actor 12\0\0\0\0", 12), 1160},
                                           WireCase{99999, "00000474", std::string("Actor 99999\0", 12), 1160},
                                           WireCase{-7, "00000474", std::string("Actor -7\0\0\0\0", 12), 1160},
                                           WireCase{123456, "00000478", std::string("Actor 123456\0\0\0\0", 16),
                                                    1164}));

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
