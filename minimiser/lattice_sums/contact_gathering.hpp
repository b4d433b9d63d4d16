// minimiser/lattice_sums/contact_gathering.hpp — what the contact pass of one evaluation keeps
// while it gathers the closest pairs, and the index of its finished list by site pair that the
// main pass looks its pairs up in.
//
// It is scratch of the evaluation (the real-space part of its workspace): two evaluations that
// run contact passes side by side each gather into their own.
#pragma once

#include <limits>
#include <unordered_map>
#include <vector>

namespace kalmort {

// A pair sent during the contact pass: its distance, its order of arrival (which breaks ties of
// distance), its two sites and the separation r(i) − r(j).
struct ContactCandidate {
  double r;
  long arrival;
  int i, j;
  double x, y, z;
  bool operator<(const ContactCandidate& o) const { return r != o.r ? r < o.r : arrival < o.arrival; }
};

struct ContactGathering {
  std::vector<ContactCandidate> held;
  long arrivals = 0;
  double bound = std::numeric_limits<double>::infinity();  // a pair at or beyond it cannot enter
  // The slots of the listed contacts by site pair, and the largest listed distance.
  std::unordered_map<long long, std::vector<int>> slots;
  double farthest = -1.0;
  bool indexed = false;
};

}  // namespace kalmort
