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

#include "tests/fixtures/evaluation/TrackingScore.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using P = trellan::evaluation::Point;
using Joints = trellan::evaluation::Joints;  // by joint id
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
    Joints j{};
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

  trellan::evaluation::TrackingScore score;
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
      std::vector<trellan::evaluation::TrackedUser> users;
      for (XnUInt16 k = 0; k < n; ++k) {
        trellan::evaluation::TrackedUser u;
        u.id = static_cast<int>(ids[k]);
        XnPoint3D com;
        if (client.users.GetCoM(ids[k], com) == XN_STATUS_OK && com.Z > 0) {
          u.hasCentre = true;
          u.centre = P{com.X, com.Y, com.Z};
        }
        u.tracking = client.users.GetSkeletonCap().IsTracking(ids[k]);
        for (int joint = 1; u.tracking && joint <= 24; ++joint) {
          XnSkeletonJointPosition p;
          client.users.GetSkeletonCap().GetSkeletonJointPosition(ids[k], static_cast<XnSkeletonJoint>(joint), p);
          u.joints[joint] = P{p.position.X, p.position.Y, p.position.Z};
        }
        users.push_back(u);
      }
      std::vector<trellan::evaluation::TruthPerson> people;
      for (const auto& [person, joints] : t->second) {
        trellan::evaluation::TruthPerson p;
        p.person = person;
        p.joints = joints;
        // Whether the person's torso is in the camera's view at all.
        XnPoint3D torso{joints[3].x, joints[3].y, joints[3].z}, pixel;
        depth.ConvertRealWorldToProjective(1, &torso, &pixel);
        p.inView = torso.Z > 0 && pixel.X >= 0 && pixel.X < 640 && pixel.Y >= 0 && pixel.Y < 480;
        people.push_back(p);
      }
      score.addFrame(frame, people, users, perFrame ? stderr : nullptr);
    }
    if (player.IsEOF() || (frameCount && frameId >= frameCount)) break;
  }
  score.print(stdout, lastFrame);
  client.users.Release();
  depth.Release();
  player.Release();
  context.Release();
  return 0;
}
