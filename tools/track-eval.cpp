// track-eval [--frames] RECORDING TRUTH
// Plays an OpenNI recording through the user tracker module (calibrating every user as
// soon as it is seen, tracking it once calibrated) and compares the skeletons with the
// ground truth written beside the recording. Prints per joint and overall the share of
// the 15 core joints within 10 cm of the truth and the mean error, the frames from a
// person's torso first coming into view to detection and to tracking, and id switches. The last line
// is a summary: within10cm=... mean_mm=... ...; within10cm_in_view counts only the
// frames in which a person's torso is inside the picture.
// --frames also prints, per frame and person, the mean error of the core joints and the
// core joints more than 10 cm off (to stderr, for finding where a clip goes wrong).
// Uses $OPEN_NI_INSTALL_PATH, or else the build's own registry (build/openni).
#include <XnCppWrapper.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kCore[15] = {1, 2, 3, 6, 7, 9, 12, 13, 15, 17, 18, 20, 21, 22, 24};
const char* kNames[25] = {"",          "HEAD",       "NECK",        "TORSO",          "WAIST",
                          "L_COLLAR",  "L_SHOULDER", "L_ELBOW",     "L_WRIST",        "L_HAND",
                          "L_FINGER",  "R_COLLAR",   "R_SHOULDER",  "R_ELBOW",        "R_WRIST",
                          "R_HAND",    "R_FINGER",   "L_HIP",       "L_KNEE",         "L_ANKLE",
                          "L_FOOT",    "R_HIP",      "R_KNEE",      "R_ANKLE",        "R_FOOT"};

struct P {
  float x = 0, y = 0, z = 0;
};
float distance(const P& a, const P& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

using Joints = std::vector<P>;                 // 25 entries, by joint id
using Truth = std::map<int, std::map<int, Joints>>;  // frame -> user -> joints

bool readTruth(const std::string& path, Truth& truth) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int frame, user;
    if (!(s >> frame >> user)) continue;
    Joints j(25);
    for (int k = 1; k <= 24; ++k) s >> j[k].x >> j[k].y >> j[k].z;
    if (s) truth[frame][user] = j;
  }
  return !truth.empty();
}

struct Client {
  xn::UserGenerator users;
};

void XN_CALLBACK_TYPE onNewUser(xn::UserGenerator& g, XnUserID id, void*) {
  if (g.GetSkeletonCap().NeedPoseForCalibration()) {
    XnChar pose[XN_MAX_NAME_LENGTH] = "";
    g.GetSkeletonCap().GetCalibrationPose(pose);
    g.GetPoseDetectionCap().StartPoseDetection(pose, id);
  } else {
    g.GetSkeletonCap().RequestCalibration(id, TRUE);
  }
}
void XN_CALLBACK_TYPE onLostUser(xn::UserGenerator&, XnUserID, void*) {}
void XN_CALLBACK_TYPE onPose(xn::PoseDetectionCapability& p, const XnChar*, XnUserID id, void* cookie) {
  p.StopPoseDetection(id);
  static_cast<Client*>(cookie)->users.GetSkeletonCap().RequestCalibration(id, TRUE);
}
void XN_CALLBACK_TYPE onCalibrationComplete(xn::SkeletonCapability& s, XnUserID id, XnCalibrationStatus status,
                                            void* cookie) {
  auto* client = static_cast<Client*>(cookie);
  if (status == XN_CALIBRATION_STATUS_OK) {
    s.StartTracking(id);
  } else if (s.NeedPoseForCalibration()) {
    XnChar pose[XN_MAX_NAME_LENGTH] = "";
    s.GetCalibrationPose(pose);
    client->users.GetPoseDetectionCap().StartPoseDetection(pose, id);
  } else {
    s.RequestCalibration(id, TRUE);
  }
}

void useBuildRegistry(const char* argv0) {
  if (std::getenv("OPEN_NI_INSTALL_PATH")) return;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string path = n > 0 ? std::string(exe, n) : std::string(argv0);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  setenv("OPEN_NI_INSTALL_PATH", (dir + "/../openni").c_str(), 1);
}

bool check(XnStatus status, const char* what) {
  if (status == XN_STATUS_OK) return true;
  std::fprintf(stderr, "track-eval: %s: %s\n", what, xnGetStatusString(status));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool perFrame = argc == 4 && std::string(argv[1]) == "--frames";
  if (perFrame) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: track-eval [--frames] RECORDING TRUTH\n");
    return 2;
  }
  Truth truth;
  if (!readTruth(argv[2], truth)) {
    std::fprintf(stderr, "track-eval: cannot read the truth file %s\n", argv[2]);
    return 1;
  }
  useBuildRegistry(argv[0]);

  xn::Context context;
  xn::Player player;
  xn::DepthGenerator depth;
  Client client;
  if (!check(context.Init(), "init") || !check(context.OpenFileRecording(argv[1], player), "open recording") ||
      !check(context.FindExistingNode(XN_NODE_TYPE_DEPTH, depth), "depth") ||
      !check(client.users.Create(context), "user generator")) {
    return 1;
  }
  player.SetRepeat(FALSE);
  player.SetPlaybackSpeed(XN_PLAYBACK_SPEED_FASTEST);
  XnCallbackHandle h;
  client.users.RegisterUserCallbacks(onNewUser, onLostUser, &client, h);
  client.users.GetSkeletonCap().RegisterToCalibrationComplete(onCalibrationComplete, &client, h);
  if (client.users.IsCapabilitySupported(XN_CAPABILITY_POSE_DETECTION)) {
    client.users.GetPoseDetectionCap().RegisterToPoseDetected(onPose, &client, h);
  }
  client.users.GetSkeletonCap().SetSkeletonProfile(XN_SKEL_PROFILE_ALL);
  if (!check(context.StartGeneratingAll(), "start")) return 1;

  XnUInt32 frameCount = 0;
  player.GetNumFrames(depth.GetName(), frameCount);

  std::vector<double> sum(25, 0);
  std::vector<long> within(25, 0), tracked(25, 0);
  long expected = 0, coreWithin = 0, coreTracked = 0, expectedInView = 0, coreWithinInView = 0;
  double coreSum = 0;
  std::map<int, int> firstSeen, firstDetected, firstTracked, lastId, switches;
  std::map<int, int> trackedIdOf;

  XnUInt32 lastFrame = 0;
  while (true) {
    if (context.WaitOneUpdateAll(depth) != XN_STATUS_OK) break;
    const XnUInt32 frameId = depth.GetFrameID();
    if (frameId == lastFrame) {
      if (player.IsEOF()) break;
      continue;
    }
    lastFrame = frameId;
    const int frame = static_cast<int>(frameId) - 1;
    auto t = truth.find(frame);
    if (t != truth.end()) {
      XnUserID ids[16];
      XnUInt16 n = 16;
      client.users.GetUsers(ids, n);
      std::map<XnUserID, Joints> skeletons;
      std::map<XnUserID, P> centres;
      for (XnUInt16 k = 0; k < n; ++k) {
        XnPoint3D com;
        if (client.users.GetCoM(ids[k], com) == XN_STATUS_OK && com.Z > 0) centres[ids[k]] = P{com.X, com.Y, com.Z};
        if (!client.users.GetSkeletonCap().IsTracking(ids[k])) continue;
        Joints j(25);
        for (int joint = 1; joint <= 24; ++joint) {
          XnSkeletonJointPosition p;
          client.users.GetSkeletonCap().GetSkeletonJointPosition(ids[k], static_cast<XnSkeletonJoint>(joint), p);
          j[joint] = P{p.position.X, p.position.Y, p.position.Z};
        }
        skeletons[ids[k]] = j;
      }
      for (const auto& [person, joints] : t->second) {
        expected += 15;
        // Whether the person's torso is in the camera's view at all.
        XnPoint3D torso{joints[3].x, joints[3].y, joints[3].z}, pixel;
        depth.ConvertRealWorldToProjective(1, &torso, &pixel);
        const bool inView = torso.Z > 0 && pixel.X >= 0 && pixel.X < 640 && pixel.Y >= 0 && pixel.Y < 480;
        if (inView) expectedInView += 15;
        if (inView && !firstSeen.count(person)) firstSeen[person] = frame;
        // Detection: a user whose centre of mass is near the person's torso.
        for (const auto& [id, c] : centres) {
          if (distance(c, joints[3]) < 500 && !firstDetected.count(person)) firstDetected[person] = frame;
        }
        XnUserID best = 0;
        float bestDistance = 500;
        for (const auto& [id, j] : skeletons) {
          const float d = distance(j[3], joints[3]);
          if (d < bestDistance) {
            bestDistance = d;
            best = id;
          }
        }
        if (!best) {
          if (perFrame) std::fprintf(stderr, "frame %d person %d: not tracked%s\n", frame, person, inView ? "" : " (out of view)");
          continue;
        }
        if (!firstTracked.count(person)) firstTracked[person] = frame;
        if (lastId.count(person) && lastId[person] != static_cast<int>(best)) switches[person]++;
        lastId[person] = static_cast<int>(best);
        const Joints& j = skeletons[best];
        for (int joint = 1; joint <= 24; ++joint) {
          const float d = distance(j[joint], joints[joint]);
          sum[joint] += d;
          tracked[joint]++;
          within[joint] += d <= 100;
        }
        double frameSum = 0;
        std::string off;
        for (int joint : kCore) {
          const float d = distance(j[joint], joints[joint]);
          coreSum += d;
          frameSum += d;
          coreTracked++;
          coreWithin += d <= 100;
          if (inView) coreWithinInView += d <= 100;
          if (d > 100) off += std::string(" ") + kNames[joint] + "=" + std::to_string(static_cast<int>(d));
        }
        if (perFrame) std::fprintf(stderr, "frame %d person %d id %u: mean %.0f%s\n", frame, person, best, frameSum / 15, off.c_str());
      }
    }
    if (player.IsEOF() || (frameCount && frameId >= frameCount)) break;
  }

  std::printf("%-11s %9s %8s\n", "joint", "within10", "mean_mm");
  for (int joint = 1; joint <= 24; ++joint) {
    bool core = false;
    for (int c : kCore) core = core || c == joint;
    std::printf("%-11s %9.3f %8.1f%s\n", kNames[joint], tracked[joint] ? double(within[joint]) / tracked[joint] : 0.0,
                tracked[joint] ? sum[joint] / tracked[joint] : 0.0, core ? "" : "  (not core)");
  }
  int worstDetect = 0, worstTrack = 0, totalSwitches = 0;
  bool missedDetect = false, missedTrack = false;
  for (const auto& [person, first] : firstSeen) {
    const int detect = firstDetected.count(person) ? std::max(0, firstDetected[person] - first) : -1;
    const int track = firstTracked.count(person) ? std::max(0, firstTracked[person] - first) : -1;
    std::printf("person %d: first seen frame %d, detected after %d frames, tracked after %d frames, %d id switches\n",
                person, first, detect, track, switches[person]);
    // The slowest person; -1 when someone was never detected or tracked.
    if (!missedDetect) worstDetect = detect < 0 ? -1 : std::max(detect, worstDetect);
    if (!missedTrack) worstTrack = track < 0 ? -1 : std::max(track, worstTrack);
    missedDetect = missedDetect || detect < 0;
    missedTrack = missedTrack || track < 0;
    totalSwitches += switches[person];
  }
  std::printf(
      "within10cm=%.3f mean_mm=%.1f detect_frames=%d track_frames=%d id_switches=%d frames=%u "
      "within10cm_in_view=%.3f\n",
      expected ? double(coreWithin) / expected : 0.0, coreTracked ? coreSum / coreTracked : 0.0, worstDetect,
      worstTrack, totalSwitches, lastFrame, expectedInView ? double(coreWithinInView) / expectedInView : 0.0);
  client.users.Release();
  depth.Release();
  player.Release();
  context.Release();
  return 0;
}
