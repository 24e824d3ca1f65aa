/*
 * Each update() runs in fixed stages. It counts how this frame's segmenter regions overlap the
 * cells last frame's users held, and decides an owner for each region. It then attaches nearby
 * pieces, reclaims returning users or admits newcomers that persist, and finally labels every grid
 * cell and refreshes each user's counts and centres. The slot, overlap, sharer and owner tables
 * are rebuilt every update; only users, candidates and the previous labels carry over. Region
 * owners are indices into _users, while labels hold user ids.
 */
#include "usertracker/core/UserRoster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace usertracker {

namespace {
constexpr size_t kMaxCandidates = 16;  // new people coming into view at once, at most
}  // namespace

// Clears both label buffers but keeps users and candidates; update() calls it after dropAll() when
// the grid size changes.
void UserRoster::configure(int gridWidth, int gridHeight) {
  _gw = gridWidth;
  _gh = gridHeight;
  const size_t n = static_cast<size_t>(_gw) * _gh;
  _labels.assign(n, 0);
  _previous.assign(n, 0);
  _slotOfRegion.reserve(n + 1);
  _ownerOfRegion.reserve(n + 1);
  _users.reserve(kMaxUsers);
  _candidates.reserve(kMaxCandidates);
}

const RosterUser* UserRoster::find(std::uint16_t id) const {
  for (const RosterUser& u : _users) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

// Returns the smallest id no user holds. It is only called while fewer than kMaxUsers users exist,
// so one of 1 .. size+1 is free and the result fits indexOfId.
std::uint16_t UserRoster::freeId() const {
  for (std::uint16_t id = 1;; ++id) {
    if (!find(id)) return id;
  }
}

void UserRoster::update(const Segmenter& segments, std::vector<RosterChange>& changes) {
  // A grid of another size makes last frame's labels meaningless, so every user is reported gone
  // and the buffers are rebuilt before matching.
  if (segments.gridWidth() != _gw || segments.gridHeight() != _gh) {
    dropAll(changes);
    configure(segments.gridWidth(), segments.gridHeight());
  }
  const std::vector<std::int32_t>& regionOf = segments.regionOf();
  const std::vector<Region>& regions = segments.regions();
  const TrackerParameters::Roster& p = _parameters;
  const int n = _gw * _gh;
  const int userCount = static_cast<int>(_users.size());

  // Slots number only the regions that overlap a previous user, in the order their first such cell
  // is met.
  _slotOfRegion.assign(regions.size(), -1);
  _ownerOfRegion.assign(regions.size(), -1);
  int slots = 0;
  for (auto& row : _overlap) row.fill(0);

  // Overlap of this frame's regions with last frame's users.
  std::array<int, kMaxUsers + 2> indexOfId;
  indexOfId.fill(-1);
  for (int k = 0; k < userCount; ++k) {
    if (_users[k].id < indexOfId.size()) indexOfId[_users[k].id] = k;
  }
  for (int i = 0; i < n; ++i) {
    const std::uint16_t id = _previous[i];
    const std::int32_t r = regionOf[i];
    if (id == 0 || r < 0 || id >= indexOfId.size() || indexOfId[id] < 0) continue;
    std::int16_t slot = _slotOfRegion[r];
    if (slot < 0) {
      // Once kMaxSlots regions hold slots, cells of further regions are skipped, so those regions
      // get no owner from overlap.
      if (slots == kMaxSlots) continue;
      slot = static_cast<std::int16_t>(slots++);
      _slotOfRegion[r] = slot;
      _regionOfSlot[slot] = r;
    }
    _overlap[slot][indexOfId[id]]++;
  }

  // Owners: a region carries on the user(s) it overlaps markedly.
  std::array<int, kMaxUsers> ownedCells{};
  for (int s = 0; s < slots; ++s) {
    const Region& region = regions[_regionOfSlot[s]];
    int owners = 0, owner = -1;
    _sharers[s].fill(false);
    for (int k = 0; k < userCount; ++k) {
      const int ov = _overlap[s][k];
      // What now lies far behind a user's last place was hidden by it, not part of it.
      const bool sameDepth = std::fabs(region.centre().z - _users[k].centreOfMass.z) < p.ownDepthMm;
      // Example with ownerShareOfRegion at 0.5: a 400-cell region overlapping a user on 250 cells
      // is marked. 150 cells can still mark it if the region is human-sized and is a large enough
      // share of that user's last cell count.
      const bool marked = ov >= p.ownerLeastCells && region.surface && sameDepth &&
                          (ov >= p.ownerShareOfRegion * region.cells ||
                           (region.humanSized && ov >= p.ownerShareOfUser * std::max(1, _users[k].cells)));
      if (!marked) continue;
      _sharers[s][k] = true;
      owner = k;
      ++owners;
    }
    // -1 means no owner, an index means one user claims the region, and -2 means several do; a
    // shared region's cells are split cell by cell further down.
    _ownerOfSlot[s] = owners == 0 ? -1 : owners == 1 ? owner : -2;
    _ownerOfRegion[_regionOfSlot[s]] = _ownerOfSlot[s];
    for (int k = 0; k < userCount; ++k) {
      // For the visibility test a shared region counts evenly towards each sharer: 300 cells
      // shared by three users gives each of them 100.
      if (_sharers[s][k]) ownedCells[k] += owners == 1 ? region.cells : region.cells / owners;
    }
  }

  std::array<bool, kMaxUsers> seen{};
  // Pieces below attach only to users already seen here, so a piece alone never makes a user
  // visible.
  for (int k = 0; k < userCount; ++k) seen[k] = ownedCells[k] >= p.leastVisibleCells;

  // Pieces of a user cut off by someone passing in front, or by holes: beside a user
  // seen in this frame, at its depth.
  for (size_t r = 0; r < regions.size(); ++r) {
    const Region& region = regions[r];
    // Regions shared by users (-2) are not pieces; only regions with no owner at all can be.
    if (_ownerOfRegion[r] != -1 || region.cells < p.pieceLeastCells || !region.surface) continue;
    // A piece is smaller than a person; the wall behind is not a piece.
    if (region.maxUp - region.minUp > p.pieceTallestMm || region.maxX - region.minX > p.pieceWidestMm) continue;
    const Vec3 centre = region.centre();
    int best = -1;
    float bestDistance = p.pieceMm;
    for (int k = 0; k < userCount; ++k) {
      if (!seen[k]) continue;
      const Vec3& com = _users[k].centreOfMass;
      if (std::fabs(centre.z - com.z) > p.pieceDepthMm) continue;
      // Distance on the floor plane: a difference in height is ignored.
      const float d = std::hypot(centre.x - com.x, centre.z - com.z);
      if (d < bestDistance) { bestDistance = d; best = k; }
    }
    if (best >= 0) _ownerOfRegion[r] = best;
  }

  // Human-sized regions nobody owns: a returning user, or a candidate for a new one.
  for (Candidate& c : _candidates) c.seen = false;
  std::array<std::uint16_t, kMaxUsers> admitted{};
  int admittedCount = 0;
  for (size_t r = 0; r < regions.size(); ++r) {
    if (!regions[r].humanSized || _ownerOfRegion[r] != -1) continue;
    const Vec3 centre = regions[r].centre();
    int best = -1;
    float bestDistance = p.returnMm;
    // The nearest unseen user within returnMm takes the region and becomes seen, so a user
    // reclaims at most one region per frame.
    for (int k = 0; k < static_cast<int>(_users.size()); ++k) {
      if (seen[k]) continue;
      const float d = (_users[k].centreOfMass - centre).length();
      if (d < bestDistance) { bestDistance = d; best = k; }
    }
    if (best >= 0) {
      _ownerOfRegion[r] = best;
      seen[best] = true;
      continue;
    }
    // A newcomer stands tall: furniture joined to a bit of wall can reach a crouch's height.
    if (regions[r].maxUp - regions[r].minUp < p.newcomerHeightMm) continue;
    Candidate* match = nullptr;
    float matchDistance = p.candidateMm;
    for (Candidate& c : _candidates) {
      const float d = (c.centre - centre).length();
      // A candidate matches at most one region per frame: the nearest one not yet matched within
      // candidateMm.
      if (!c.seen && d < matchDistance) { matchDistance = d; match = &c; }
    }
    if (!match) {
      if (_candidates.size() == kMaxCandidates) continue;
      // A new candidate starts at 0 and is counted as 1 just below, so an admitFrames of 1 admits
      // on first sight.
      _candidates.push_back(Candidate{centre, 0, false});
      match = &_candidates.back();
    }
    match->centre = centre;
    match->seen = true;
    // Admission needs admitFrames frames in a row, because a candidate left unmatched in a frame
    // is removed by the erase below; it also needs room for another user.
    if (++match->frames >= p.admitFrames && _users.size() < static_cast<size_t>(kMaxUsers)) {
      RosterUser u;
      u.id = freeId();
      _users.push_back(u);
      const int k = static_cast<int>(_users.size()) - 1;
      _ownerOfRegion[r] = k;
      seen[k] = true;
      admitted[admittedCount++] = u.id;
      match->frames = -1;  // consumed
    }
  }
  // Candidates that were unmatched this frame or have just been admitted are removed.
  _candidates.erase(std::remove_if(_candidates.begin(), _candidates.end(),
                                   [](const Candidate& c) { return !c.seen || c.frames < 0; }),
                    _candidates.end());

  // Label the cells; a region shared by users goes cell by cell to the nearest of them.
  const int total = static_cast<int>(_users.size());
  std::array<int, kMaxUsers> cells{};
  std::array<Vec3, kMaxUsers> sums{};
  std::array<double, kMaxUsers> sumX{}, sumY{};
  for (int i = 0; i < n; ++i) {
    const std::int32_t r = regionOf[i];
    int k = r < 0 ? -1 : _ownerOfRegion[r];
    // Each cell of a shared region goes to the sharer whose last grid centre is nearest, by
    // squared grid distance.
    if (k == -2) {
      const int s = _slotOfRegion[r];
      const float gx = static_cast<float>(i % _gw), gy = static_cast<float>(i / _gw);
      float best = std::numeric_limits<float>::max();
      for (int j = 0; j < userCount; ++j) {
        if (!_sharers[s][j]) continue;
        const float dx = gx - _users[j].gridX, dy = gy - _users[j].gridY;
        if (dx * dx + dy * dy < best) { best = dx * dx + dy * dy; k = j; }
      }
    }
    // Cells whose owner was not seen this frame, for instance one whose owned cells fell short,
    // stay unlabelled.
    if (k < 0 || k >= total || !seen[k]) {
      _labels[i] = 0;
      continue;
    }
    _labels[i] = _users[k].id;
    cells[k]++;
    sums[k] += segments.points()[i];
    sumX[k] += i % _gw;
    sumY[k] += i / _gw;
  }

  // Exits, returns and losses.
  for (int k = 0; k < total; ++k) {
    RosterUser& u = _users[k];
    // A user that counts as seen but was left with no cells, such as a sharer that lost every cell
    // to another sharer, is treated as missing.
    if (seen[k] && cells[k] > 0) {
      if (u.exited) changes.push_back({RosterEvent::UserReEnter, u.id});
      u.visible = true;
      u.exited = false;
      u.missingFrames = 0;
      u.cells = cells[k];
      u.centreOfMass = sums[k] * (1.0f / cells[k]);
      u.gridX = static_cast<float>(sumX[k] / cells[k]);
      u.gridY = static_cast<float>(sumY[k] / cells[k]);
      continue;
    }
    u.visible = false;
    u.cells = 0;
    ++u.missingFrames;
    // Example: with exitFrames 30 and lostAfter 90, the exit is reported on the 30th missing frame
    // and the loss on the 90th. If lostAfter is the smaller of the two, both are reported in the
    // same frame.
    if (!u.exited && u.missingFrames >= std::min(p.exitFrames, _lostAfter)) {
      u.exited = true;
      changes.push_back({RosterEvent::UserExit, u.id});
    }
    if (u.missingFrames >= _lostAfter) changes.push_back({RosterEvent::LostUser, u.id});
  }
  // Lost users are removed only here, after freeId() has run, so an id reported lost is never
  // handed to a newcomer in the same update.
  _users.erase(std::remove_if(_users.begin(), _users.end(),
                              [this](const RosterUser& u) { return u.missingFrames >= _lostAfter; }),
               _users.end());
  // NewUser events come after every exit, return and loss of this frame.
  for (int a = 0; a < admittedCount; ++a) changes.push_back({RosterEvent::NewUser, admitted[a]});
  // This frame's labels become the ones the next frame is matched against; the other
  // buffer is overwritten then.
  _previous.swap(_labels);
}

// An exit is reported only for users whose exit has not been reported yet, then a loss for each
// one. Candidates are cleared too, so newcomers must persist again from scratch.
void UserRoster::dropAll(std::vector<RosterChange>& changes) {
  for (RosterUser& u : _users) {
    if (!u.exited) changes.push_back({RosterEvent::UserExit, u.id});
    changes.push_back({RosterEvent::LostUser, u.id});
  }
  _users.clear();
  _candidates.clear();
  std::fill(_labels.begin(), _labels.end(), 0);
  std::fill(_previous.begin(), _previous.end(), 0);
}

}  // namespace usertracker
