#pragma once
// Keeps each person's id across frames: matches this frame's regions to last frame's
// users by overlap, admits new people after they persist, and reports exits, returns
// and losses.
#include <array>
#include <cstdint>
#include <vector>

#include "usertracker/core/Geometry.h"
#include "usertracker/core/Segmenter.h"
#include "usertracker/core/TrackerParameters.h"

namespace usertracker {

enum class RosterEvent { NewUser, UserExit, UserReEnter, LostUser };

struct RosterChange {
  RosterEvent event;
  std::uint16_t user;
};

struct RosterUser {
  std::uint16_t id = 0;
  bool visible = false;     // seen in the last frame
  bool exited = false;      // its exit has been reported
  int missingFrames = 0;
  int cells = 0;
  Vec3 centreOfMass;  // last seen
  float gridX = 0, gridY = 0;  // last seen centre on the grid
};

class UserRoster {
 public:
  static constexpr int kMaxUsers = 15;

  // `parameters` must outlive the roster.
  explicit UserRoster(const TrackerParameters& parameters) : _parameters(parameters.roster) {}
  void configure(int gridWidth, int gridHeight);
  void setLostAfterFrames(int frames) { _lostAfter = frames < 1 ? 1 : frames; }

  // Assigns this frame's regions to users; appends what changed to `changes`.
  void update(const Segmenter& segments, std::vector<RosterChange>& changes);
  // The depth stopped: every user leaves and is lost.
  void dropAll(std::vector<RosterChange>& changes);

  // User id per grid cell (0: nobody), valid after update().
  const std::vector<std::uint16_t>& labels() const { return _previous; }
  const std::vector<RosterUser>& users() const { return _users; }
  const RosterUser* find(std::uint16_t id) const;

 private:
  struct Candidate {
    Vec3 centre;
    int frames = 0;
    bool seen = false;
  };
  static constexpr int kMaxSlots = 32;

  std::uint16_t freeId() const;

  const TrackerParameters::Roster& _parameters;
  int _gw = 0, _gh = 0;
  int _lostAfter = 90;
  std::vector<std::uint16_t> _labels;
  std::vector<std::uint16_t> _previous;
  std::vector<RosterUser> _users;
  std::vector<Candidate> _candidates;
  std::vector<std::int16_t> _slotOfRegion;
  std::array<std::int32_t, kMaxSlots> _regionOfSlot{};
  std::array<std::array<int, kMaxUsers>, kMaxSlots> _overlap{};
  std::array<std::int32_t, kMaxSlots> _ownerOfSlot{};  // user index, -1 none, -2 shared
  std::array<std::array<bool, kMaxUsers>, kMaxSlots> _sharers{};
  std::vector<std::int32_t> _ownerOfRegion;  // user index per region for this frame
};

}  // namespace usertracker
